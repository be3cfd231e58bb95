// QVPayNoticeView: the payment's result panel (nib "QVPayNoticeView"): the status line and two
// buttons, back to the game and on to the rebate application, each handing the result to its owner.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class QVPayNoticeView : public ui::View {
public:
    // (error, status text): no error means paid.
    using Block = std::function<void(const std::optional<ns::Error>& error, const std::string& status)>;

    static std::shared_ptr<QVPayNoticeView> viewFromXib();

    std::optional<ns::Error> payError;
    std::string payStatus;
    std::weak_ptr<ui::Label> statusL;
    Block goToGameBlock;
    Block goToApplyBlock;

    // Back to the game: the panel leaves its superview and hands the result on.
    void doCancel(ui::Button& sender);
    // The rebate application: hands the result on; the panel stays.
    void doGo(ui::Button& sender);
    // Rounded corners of 5 with clipping.
    void awakeFromNib();

    std::string className() const override { return "QVPayNoticeView"; }
    using ui::View::View;
};
