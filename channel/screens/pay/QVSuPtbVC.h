// QVSuPtbVC: buying platform coins outside any game order: the account and its coin balance, six
// preset amounts or a typed one, the wallet or WeChat; after a payment that may have gone through
// it reads the balance again and hands it to its owner.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class QVSuPtbVC : public ui::ViewController, public ui::TextFieldDelegate {
public:
    static constexpr int kFirstPriceTag = 10;  // the six preset buttons carry tags 10 to 15

    // Set by the opener before the view loads: "avatar" (icon address) and "money" (coin balance).
    ns::Value dataDic;
    std::function<void(const ns::Value& balance)> doRefreshBlock;

    // Outlets, made by the scene.
    std::weak_ptr<ui::ImageView> iconView, zorareIcon, wxIcon;
    std::weak_ptr<ui::Label> nameL, ptbL;
    std::weak_ptr<ui::Button> zorareBtn, wxBtn;
    std::weak_ptr<ui::View> zorView, wxView, moneyView, priceView;
    std::weak_ptr<ui::TextField> priceF;
    std::weak_ptr<ui::Button> nowBtn;    // the chosen pay way
    std::weak_ptr<ui::Button> priceBtn;  // the chosen preset; none while an amount is typed

    std::vector<std::string> pricesArr;
    std::string money;  // yuan to buy
    bool isLayout = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void doSelectedPriceBtn(ui::Button& sender);
    void payTypeBtnClick(ui::Button& sender);
    void doPay();
    // Reads the balance again (on the next turn of the main queue).
    void paySuccess();
    void doCheckPtb();

    bool textFieldShouldBeginEditing(ui::TextField&) override;
    bool textFieldShouldReturn(ui::TextField& textField) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;

    std::string className() const override { return "QVSuPtbVC"; }

private:
    void _initUI();
    void payFailed(const ns::Value& message);
};
