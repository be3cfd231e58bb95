/*
 * Runs the sub-account screen. loadView builds a header with the avatar, the account name and an
 * add button, then a table of sub-accounts and a logout button. viewDidLoad fills these views and
 * sends the list request. Every request callback holds the screen only weakly, and loadData
 * refreshes the table. Adding and renaming share one name dialog, showNameAlert, which checks the
 * length before passing the name to addSubNameWithName or doEditSubNameWithModel; both of these
 * refetch the list when the server accepts. Logging out is left to whoever sets logoutBlock.
 */
#include "usercenter/accounts/QVSuSubNameVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/util/UIColor_XTExtention.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextField.h"
#include "usercenter/accounts/QVSuSuNameCell.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/records/QVSuListSupport.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

namespace {

// Inclusive upper bound on the name length checked in showNameAlert; the dialog's placeholder
// states the same 8.
constexpr std::size_t kMaxNameLength = 8;

}  // namespace

void QVSuSubNameVC::loadView() {
    // Frames are laid out for a 375 by 667 root; only the table and the logout button carry
    // autoresizing masks, so they are the views that follow a root of another size.
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    root->setBackgroundColor(ui::Color::colorWithWhite(245.0 / 255));
    // Under the navigation bar, as the centre's other pushed screens.
    const double top = QVSuListSupport::top();
    auto header = std::make_shared<ui::View>(ui::Rect{{0, top}, {375, 90}});
    header->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(header);
    iconView = std::make_shared<ui::ImageView>(ui::Rect{{15, 15}, {60, 60}});
    // A radius of half the 60 pt side makes the avatar a circle, and clipsToBounds cuts the image
    // to that circle.
    iconView->layer().cornerRadius = 30;
    iconView->setClipsToBounds(true);
    header->addSubview(iconView);
    nameL = std::make_shared<ui::Label>(ui::Rect{{90, 34}, {170, 22}});
    nameL->setFont(ui::Font::systemFontOfSize(16));
    header->addSubview(nameL);
    auto add = ui::Button::buttonWithType(ui::ButtonType::Custom);
    add->setFrame({{275, 30}, {85, 30}});
    add->setTitle("添加小号", ui::ControlStateNormal);
    add->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    add->addTarget(self<QVSuSubNameVC>(), &QVSuSubNameVC::addSubName, ui::ControlEventTouchUpInside);
    header->addSubview(add);
    // The table starts 10 pt under the 90 pt header and is 497 - top high, so it always ends at y
    // 597, 10 pt above the logout button at 607; e.g. with top 64 it spans 164 to 597.
    tableView = std::make_shared<ui::TableView>(ui::Rect{{0, top + 100}, {375, 497 - top}});
    tableView->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    tableView->setBackgroundColor(ui::Color::clearColor());
    tableView->autoresizingMask = ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleWidth;
    tableView->dataSource = self<QVSuSubNameVC>();
    tableView->setDelegate(self<QVSuSubNameVC>());
    root->addSubview(tableView);
    auto logout = ui::Button::buttonWithType(ui::ButtonType::Custom);
    logout->setFrame({{15, 607}, {345, 44}});
    logout->setTitle("退出登录", ui::ControlStateNormal);
    logout->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    logout->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    logout->layer().cornerRadius = 22;
    // The flexible top margin keeps the button at the bottom when the root's height changes.
    logout->autoresizingMask = ui::ViewAutoresizingFlexibleTopMargin;
    logout->addTarget(self<QVSuSubNameVC>(), &QVSuSubNameVC::doLogout, ui::ControlEventTouchUpInside);
    root->addSubview(logout);
    setView(root);
}

void QVSuSubNameVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Runs after the base class, so the views made in loadView exist when _initUI fills them.
    _initUI();
}

void QVSuSubNameVC::_initUI() {
    navigationItem().title = "小号管理";
    // iconUrl is read only here, so whoever creates the screen must set it before the view loads.
    UIImageView_QVExtension::setGameIconWithUrlStr(*iconView, iconUrl, "qv_noPic.png");
    // With no stored user name the label shows an empty text.
    nameL->setText(ShareVale::sharedInstance()->userName().value_or(""));
    // The cell nib is registered before loadData, so the first reload can dequeue QVSuSuNameCell
    // rows.
    tableView->registerNib(QVSuSuNameCell::kIdentifier, QVSuSuNameCell::kIdentifier);
    loadData();
}

void QVSuSubNameVC::loadData() {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"gid", value(sv->gameID())},
                              {"cpsId", value(sv->chanelid())},
                              {"appid", value(sv->appID())}};
    // Each callback locks this weak pointer first, so a reply that arrives after the screen is
    // gone does nothing, and the pending request does not keep the screen alive.
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        kQVApiTable[QVApiMySubAccounts], ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            auto screen = weak.lock();
            // A reply that isn't a success leaves the current rows as they are and shows no
            // message; only the transport failure below shows the server error.
            if (!screen || !QVSuReply::isSuccess(reply)) return;
            auto models = NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<QVSuSubNameModel>(reply["c"]);
            // The list is rebuilt rather than merged: fresh models start with isShow false, so
            // every row comes back collapsed; if "c" yields no model array, the list ends up
            // empty.
            screen->dataSource.clear();
            for (auto& model : models.value_or(std::vector<QVSuSubNameModel>{}))
                screen->dataSource.push_back(std::make_shared<QVSuSubNameModel>(std::move(model)));
            screen->tableView->reloadData();
        },
        [weak](const std::optional<ns::Error>&) {
            if (auto screen = weak.lock()) CXRMessage::showMessage(QVSuReply::kServerError, screen->view());
        });
}

void QVSuSubNameVC::showNameAlert(const std::string& title, std::function<void(const std::string&)> apply) {
    auto alert =
        ui::AlertController::alertControllerWithTitle(title, std::nullopt, ui::AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler(
        [](ui::TextField& field) { field.placeholder = "名称不能超过8个字符"; });
    alert->addAction(ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Destructive));
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    // The action is stored on the alert, so it holds the alert weakly instead of owning its own
    // container.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::actionWithTitle(
        "确认", ui::AlertActionStyle::Default, [weak, weakAlert, apply](ui::AlertAction&) {
            auto screen = weak.lock();
            auto shown = weakAlert.lock();
            if (!screen || !shown) return;
            screen->view()->endEditing(true);
            const std::string name = shown->textFields().front()->text();
            // Counted with ns::str::length rather than by byte size. An empty field or a
            // 9-character name shows the invalid-input toast and apply is not called; "abc"
            // (length 3) goes to apply.
            const std::size_t length = ns::str::length(name);
            if (length >= 1 && length <= kMaxNameLength) {
                apply(name);
            } else {
                CXRMessage::showMessage("请输入有效字符", screen->view());
            }
        }));
    presentViewController(alert, true);
}

void QVSuSubNameVC::addSubName() {
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    // Weak like the others, so a confirm after the screen is gone sends no request.
    showNameAlert("添加新小号", [weak](const std::string& name) {
        if (auto screen = weak.lock()) screen->addSubNameWithName(name);
    });
}

void QVSuSubNameVC::addSubNameWithName(const std::string& name) {
    // The HUD goes up before the request, and both callbacks take it down as long as the screen
    // still exists.
    QVProgressHUD::showHUDAddedTo(view(), true);
    auto sv = ShareVale::sharedInstance();
    // The add endpoint takes the same four account values as the list request, under the keys "z",
    // "c", "e" and "f", plus the new name under "x".
    ns::Dictionary parameters{{"z", value(sv->userName())},
                              {"c", value(sv->gameID())},
                              {"e", value(sv->chanelid())},
                              {"f", value(sv->appID())},
                              {"x", name}};
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        kQVApiTable[QVApiAddSubAccount], ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            auto screen = weak.lock();
            if (!screen) return;
            QVProgressHUD::hideHUDForView(screen->view(), true);
            // Success is judged here by "code" being 1. Any other code shows the server's "msg"
            // after the "小号" prefix and leaves the list unchanged.
            if (QVApiSupport::intIs(reply["code"], 1)) {
                // A good add refetches the whole list rather than inserting a row.
                screen->loadData();
            } else {
                CXRMessage::showMessage(ns::format("小号%@", reply["msg"]), screen->view());
            }
        },
        [weak](const std::optional<ns::Error>&) {
            if (auto screen = weak.lock()) QVProgressHUD::hideHUDForView(screen->view(), true);
        });
}

void QVSuSubNameVC::showEditSubnameAlterWithModel(const std::shared_ptr<QVSuSubNameModel>& model) {
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    // The model's shared_ptr is captured, so the rename targets the tapped row even if a reload
    // replaces dataSource while the alert is open.
    showNameAlert("修改小号昵称", [weak, model](const std::string& name) {
        if (auto screen = weak.lock()) screen->doEditSubNameWithModel(model, name);
    });
}

void QVSuSubNameVC::doEditSubNameWithModel(const std::shared_ptr<QVSuSubNameModel>& model,
                                           const std::string& nickname) {
    auto sv = ShareVale::sharedInstance();
    // The sub-account is named by its own account name under "xiaohao", with the new name under
    // "nickname".
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"gid", value(sv->gameID())},
                              {"appid", value(sv->appID())},
                              {"xiaohao", model->username},
                              {"nickname", nickname}};
    std::weak_ptr<QVSuSubNameVC> weak = self<QVSuSubNameVC>();
    // QVSuReply::post is given this view; the callback passed here only refetches the list.
    QVSuReply::post(kQVApiTable[QVApiEditSubAccount], std::move(parameters), view(),
                    [weak](const ns::Value&) {
                        if (auto screen = weak.lock()) screen->loadData();
                    });
}

void QVSuSubNameVC::doLogout() {
    // With no logoutBlock set, the button does nothing.
    if (logoutBlock) logoutBlock();
}

long QVSuSubNameVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    // One section, whose rows are exactly the models in dataSource.
    return static_cast<long>(dataSource.size());
}

std::shared_ptr<ui::TableViewCell> QVSuSubNameVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuSuNameCell>(
        table.dequeueReusableCellWithIdentifier(QVSuSuNameCell::kIdentifier, path));
    // at() throws std::out_of_range for a row past the list instead of reading beyond it.
    cell->setModel(dataSource.at(static_cast<std::size_t>(path.row)));
    // The cell keeps its own index path and hands it back through doRefreshBlock.
    cell->indexPath = path;
    // The table is held weakly because the block is stored on a cell that lives inside that table.
    std::weak_ptr<ui::TableView> weakTable = tableView;
    // When the cell calls this with its row, only that row reloads, which asks
    // tableView_heightForRowAtIndexPath again and picks up a changed isShow.
    cell->doRefreshBlock = [weakTable](const ui::IndexPath& row) {
        // Inside performWithoutAnimation the height change snaps instead of animating.
        ui::View::performWithoutAnimation([&] {
            if (auto table = weakTable.lock())
                table->reloadRowsAtIndexPaths({row}, ui::TableViewRowAnimation::None);
        });
    };
    return cell;
}

std::optional<ui::Float> QVSuSubNameVC::tableView_heightForRowAtIndexPath(ui::TableView&,
                                                                          const ui::IndexPath& path) {
    // 96 pt when the row is expanded to show the role, 66 pt when collapsed.
    return dataSource.at(static_cast<std::size_t>(path.row))->isShow ? 96 : 66;
}

void QVSuSubNameVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    // A tap anywhere on a row opens the rename dialog for that row's model.
    showEditSubnameAlterWithModel(dataSource.at(static_cast<std::size_t>(path.row)));
}
