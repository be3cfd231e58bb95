/*
 * Builds the sub-account picker and registers it under "QVSubView". loadData fetches the signed-in
 * account's sub-accounts into dataSource, which feeds the table. addSub asks for a name, and
 * addSubNameWithName posts it and replaces the list. Selecting a row goes to
 * checkLoginDataWithModel, which logs the login and calls loginBlock when the server accepts. A
 * refusal shows an alert that clears and removes the picker. myVC must be set before alerts can
 * appear, and loginBlock before a choice can be handed on.
 */
#include "channel/screens/login/QVSubView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/screens/login/QVSubViewCell.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Utf16.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TextField.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// The image shown when there is no icon URL or no sub-accounts.
constexpr const char* kPlaceholder = "qv_noPic.png";
// The longest sub-account name accepted, measured by ns::str::length.
constexpr std::size_t kLongestName = 8;
// The table's row height. It matches the 55-high cell built for QVSubViewCell.
constexpr double kRowHeight = 55;

// The picker keeps weak pointers to its subviews, so addSubview is what owns them.
std::vector<std::shared_ptr<ui::View>> buildSubView(const std::shared_ptr<ui::Responder>&) {
    auto picker = std::make_shared<QVSubView>(ui::Rect{{0, 0}, {300, 310}});
    picker->setBackgroundColor(ui::Color::whiteColor());
    auto title = std::make_shared<ui::Label>(ui::Rect{{0, 10}, {300, 24}});
    title->setText("选择小号");
    title->setFont(ui::Font::boldSystemFontOfSize(17));
    title->textAlignment = ui::TextAlignment::Center;
    picker->addSubview(title);
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{{20, 42}, {36, 36}});
    icon->layer().cornerRadius = 18;
    icon->setClipsToBounds(true);
    picker->addSubview(icon);
    picker->iconView = icon;
    auto name = std::make_shared<ui::Label>(ui::Rect{{66, 42}, {214, 36}});
    name->setFont(ui::Font::systemFontOfSize(15));
    name->accessibilityIdentifier = "nameL";
    picker->addSubview(name);
    picker->nameL = name;
    auto table = std::make_shared<ui::TableView>(ui::Rect{{10, 86}, {280, 164}});
    table->accessibilityIdentifier = "subAccounts";
    picker->addSubview(table);
    picker->tableView = table;
    auto add = ui::Button::buttonWithType(ui::ButtonType::Custom);
    add->setFrame({{20, 256}, {260, 44}});
    add->setTitle("添加小号", ui::ControlStateNormal);
    add->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    add->setBackgroundColor(ui::Color::colorWithRed(0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0, 1));
    add->layer().cornerRadius = 22;
    add->accessibilityIdentifier = "addSub";
    add->addTarget(picker, &QVSubView::addSub, ui::ControlEventTouchUpInside);
    picker->addSubview(add);
    // This call wires the table, so it must come after tableView is assigned.
    picker->awakeFromNib();
    return {picker};
}

KX_REGISTER_NIB("QVSubView", buildSubView);

// The account, game, channel and app fields are shared by the list and add requests. Each caller
// adds its own keys.
ns::Dictionary accountParameters() {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary params;
    params.set("z", QVApiSupport::value(sv->userName()));
    params.set("c", QVApiSupport::value(sv->gameID()));
    params.set("e", QVApiSupport::value(sv->chanelid()));
    params.set("f", QVApiSupport::value(sv->appID()));
    return params;
}

// A non-dictionary reply gives no message. showMessage then receives nullopt.
std::optional<std::string> message(const ns::Value& reply, const char* key) {
    return reply.isDictionary() ? QVApiSupport::text(reply[key]) : std::nullopt;
}

}  // namespace

void QVSubView::awakeFromNib() {
    _initUI();
}

void QVSubView::_initUI() {
    auto table = tableView.lock();
    // Without a table there is nothing to wire, so the picker stays inert.
    if (!table) return;
    table->setBackgroundColor(ui::Color::clearColor());
    // The cell nib is registered under the cell's identifier, so dequeueing that identifier yields
    // QVSubViewCell.
    table->registerNib(QVSubViewCell::kIdentifier, QVSubViewCell::kIdentifier);
    table->rowHeight = kRowHeight;
    // The picker is both data source and delegate, with rows coming from dataSource.
    table->dataSource = std::static_pointer_cast<ui::TableViewDataSource>(self<QVSubView>());
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self<QVSubView>()));
}

void QVSubView::loadData() {
    auto sv = ShareVale::sharedInstance();
    // The name label is filled at once from the stored user name, before the reply arrives. An
    // absent name shows as empty.
    if (auto name = nameL.lock()) name->setText(sv->userName().value_or(""));
    ns::Dictionary params = accountParameters();
    params.set("t", "ios");
    std::weak_ptr<QVSubView> weak = self<QVSubView>();
    // A transport failure leaves the picker as it is.
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiSubAccounts), ns::Value(std::move(params)),
        [weak](const ns::Value& reply) {
            auto picker = weak.lock();
            if (!picker) return;
            // Rows come from the reply's "data" only when the reply is a dictionary. Otherwise
            // they are an empty value and fail the test below.
            const ns::Value rows = reply.isDictionary() ? reply["data"] : ns::Value();
            if (rows.isArray() && rows.count() > 0) {
                // The icon is loaded from "headimage" only when there is at least one sub-account.
                picker->showIcon(reply["headimage"]);
                picker->dataSource = QVSubViewModel::modelsWithArray(rows);
                if (auto table = picker->tableView.lock()) table->reloadData();
                return;
            }
            // An empty list or a malformed reply shows the placeholder and toasts the server's
            // "msg".
            if (auto icon = picker->iconView.lock())
                icon->setImage(UIImage_QVColor::sdkImageNamed(kPlaceholder));
            CXRMessage::showMessage(message(reply, "msg"), picker);
        },
        nullptr);
}

void QVSubView::showIcon(const ns::Value& url) {
    auto icon = iconView.lock();
    if (!icon) return;
    // A missing URL is passed as an empty string along with the placeholder name.
    UIImageView_QVExtension::setGameIconWithUrlStr(*icon, QVApiSupport::text(url).value_or(""), kPlaceholder);
}

void QVSubView::addSub(ui::Button&) {
    auto presenter = myVC.lock();
    // Without a presenting controller the alert cannot be shown, so the tap does nothing.
    if (!presenter) return;
    auto alert = ui::AlertController::alertControllerWithTitle("添加新小号", std::nullopt,
                                                               ui::AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler(
        [](ui::TextField& field) { field.placeholder = "名称不能超过8个字符"; });
    alert->addAction(ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Destructive));
    std::weak_ptr<QVSubView> weak = self<QVSubView>();
    // The handler runs once the alert is gone: it keeps the name field itself.
    std::shared_ptr<ui::TextField> field = alert->textFields().front();
    alert->addAction(ui::AlertAction::actionWithTitle(
        "确认", ui::AlertActionStyle::Default, [weak, field](ui::AlertAction&) {
            auto picker = weak.lock();
            if (!picker) return;
            picker->endEditing(true);
            const std::string name = field->text();
            const std::size_t length = ns::str::length(name);
            // Names of 1 to kLongestName (8) are accepted. An empty name or a 9-character name
            // only toasts.
            if (length >= 1 && length <= kLongestName) {
                picker->addSubNameWithName(name);
            } else {
                CXRMessage::showMessage(std::string("请输入有效字符"), picker);
            }
        }));
    presenter->presentViewController(alert, true);
}

void QVSubView::addSubNameWithName(const std::string& name) {
    // The HUD is hidden on success, refusal and transport failure alike, unless the picker is gone
    // by then.
    QVProgressHUD::showHUDAddedTo(self<ui::View>(), true);
    ns::Dictionary params = accountParameters();
    params.set("x", name);
    params.set("t", "ios");
    std::weak_ptr<QVSubView> weak = self<QVSubView>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiAddSubAccount), ns::Value(std::move(params)),
        [weak](const ns::Value& reply) {
            auto picker = weak.lock();
            if (!picker) return;
            QVProgressHUD::hideHUDForView(picker, true);
            // On "code" 1 the reply's "data" replaces the whole list rather than appending the new
            // row.
            if (reply.isDictionary() && QVApiSupport::intIs(reply["code"], 1)) {
                picker->dataSource = QVSubViewModel::modelsWithArray(reply["data"]);
                if (auto table = picker->tableView.lock()) table->reloadData();
                return;
            }
            // A refusal toasts the server's "msg" without an owner view.
            CXRMessage::showMessage(message(reply, "msg"));
        },
        [weak](const std::optional<ns::Error>&) {
            if (auto picker = weak.lock()) QVProgressHUD::hideHUDForView(picker, true);
        });
}

void QVSubView::checkLoginDataWithModel(const QVSubViewModel& model) {
    QVProgressHUD::showHUDAddedTo(self<ui::View>(), true);
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary params;
    params.set("username", QVApiSupport::value(sv->userName()));
    params.set("cpsId", QVApiSupport::value(sv->chanelid()));
    params.set("gid", QVApiSupport::value(sv->gameID()));
    // "xh" carries the chosen sub-account's username. The other fields describe the signed-in
    // account and the device.
    params.set("xh", model.username);
    params.set("login_device", QVApiSupport::value(sv->phoneType()));
    params.set("version", QVApi(QVApiSdkVersion));
    params.set("imeil", QVApiSupport::advertisingIdentifier());
    std::weak_ptr<QVSubView> weak = self<QVSubView>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        QVApi(QVApiAddLoginLog), ns::Value(std::move(params)),
        [weak, model](const ns::Value& reply) {
            auto picker = weak.lock();
            if (!picker) return;
            QVProgressHUD::hideHUDForView(picker, true);
            // Any "a" of 1 or more accepts. A reply that is not a dictionary counts as 0 and is
            // refused.
            const long long accepted = reply.isDictionary() ? reply["a"].intValue() : 0;
            if (accepted >= 1) {
                if (picker->loginBlock) picker->loginBlock(model);
                return;
            }
            // On refusal the alert shows the server's "b", or no text if it is absent.
            picker->showAlterWithTitle(message(reply, "b").value_or(""));
        },
        [weak](const ns::Error&) {
            auto picker = weak.lock();
            if (!picker) return;
            QVProgressHUD::hideHUDForView(picker, true);
            // A transport failure hides the HUD and toasts, keeping the picker open for another
            // choice.
            CXRMessage::showMessage(std::string("服务器错误"), picker);
        });
}

void QVSubView::showAlterWithTitle(const std::string& text) {
    auto presenter = myVC.lock();
    if (!presenter) return;
    auto alert = ui::AlertController::alertControllerWithTitle("提示", text, ui::AlertControllerStyle::Alert);
    std::weak_ptr<QVSubView> weak = self<QVSubView>();
    alert->addAction(
        ui::AlertAction::actionWithTitle("确定", ui::AlertActionStyle::Default, [weak](ui::AlertAction&) {
            // The alert's only action logs out, so a refused choice always ends with the picker
            // emptied and removed.
            if (auto picker = weak.lock()) picker->doLogout();
        }));
    presenter->presentViewController(alert, true);
}

void QVSubView::doLogout() {
    // The list is emptied and the table reloaded before removal, so a picker that is shown again
    // starts blank.
    dataSource.clear();
    if (auto table = tableView.lock()) table->reloadData();
    removeFromSuperview();
}

long QVSubView::tableView_numberOfRowsInSection(ui::TableView&, long) {
    // The row count is the same for any section number passed in.
    return static_cast<long>(dataSource.size());
}

std::shared_ptr<ui::TableViewCell> QVSubView::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSubViewCell>(
        table.dequeueReusableCellWithIdentifier(QVSubViewCell::kIdentifier, path));
    // The row is looked up with at(), so an index outside dataSource throws rather than reading
    // past the end.
    const QVSubViewModel& model = dataSource.at(static_cast<std::size_t>(path.row));
    if (auto name = cell->nameL.lock()) name->setText(model.nickname);
    // The last-login label shows when lasttime converts to true through ns::Value::boolValue.
    if (auto last = cell->lastL.lock()) last->setHidden(!ns::Value(model.lasttime).boolValue());
    return cell;
}

void QVSubView::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    // Rows outside the list are ignored.
    if (static_cast<std::size_t>(path.row) >= dataSource.size()) return;
    const QVSubViewModel model = dataSource[static_cast<std::size_t>(path.row)];
    // The nickname is stored in ShareVale before the server answers, so it stays set even when the
    // choice is refused.
    ShareVale::sharedInstance()->xiaohao_nickName = model.nickname;
    checkLoginDataWithModel(model);
}
