/*
 * Builds and registers the gift cell and switches it between two states by the dictionary's
 * "status". Claimed gifts show their code with a copy button; unclaimed ones show their excerpt
 * and expiry with a claim button. setDic keeps the dictionary so that doBtnClick later acts on the
 * same gift. It either copies the code to the pasteboard or posts a claim request; on a nonzero
 * "a" reply it calls doRefrsh so the owner can reload.
 */
#include "usercenter/welfare/QVGiftCell.h"

#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/dispatch/Queue.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Pasteboard.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Flexible width lets the labels stretch when the cell is wider than the 311 points it is built
// at.
std::shared_ptr<ui::Label> addLabel(ui::View& parent, const ui::Rect& frame, double size, ui::Color colour) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::systemFontOfSize(size));
    label->setTextColor(colour);
    label->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    parent.addSubview(label);
    return label;
}

std::vector<std::shared_ptr<ui::View>> buildGiftCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVGiftCell>(ui::TableViewCellStyle::Default, QVGiftCell::kIdentifier);
    cell->setFrame({{0, 0}, {311, 120}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    auto content = cell->contentView();
    cell->nameL = addLabel(*content, {{16, 16}, {200, 22}}, 16, ui::Color::blackColor());
    cell->showL = addLabel(*content, {{16, 46}, {200, 40}}, 13, ui::Color::darkGrayColor());
    cell->timeL = addLabel(*content, {{16, 90}, {200, 18}}, 12, ui::Color::grayColor());
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // The flexible left margin keeps the button at a fixed distance from the right edge as the
    // cell widens: 311 - 231 - 64 leaves 16.
    button->setFrame({{231, 45}, {64, 30}});
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
    button->layer().cornerRadius = 15;
    button->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    button->addTarget(cell, &QVGiftCell::doBtnClick, ui::ControlEventTouchUpInside);
    content->addSubview(button);
    cell->btn = button;
    return {cell};
}

KX_REGISTER_NIB(QVGiftCell::kIdentifier, buildGiftCell);

}  // namespace

void QVGiftCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}

void QVGiftCell::setDic(const ns::Value& dic) {
    // Stored for doBtnClick, which reads status, code and id from it.
    dic_ = dic;
    nameL.lock()->setText(ns::format("%@", dic["name"]));
    auto button = btn.lock();
    // The label roles swap between states: showL carries the code or the excerpt, and timeL the
    // card text or the expiry.
    if (dic["status"].boolValue()) {
        button->setTitle("复制", ui::ControlStateNormal);
        button->setBackgroundColor(ui::Color::lightGrayColor());
        showL.lock()->setText(ns::format("礼包码：%@", dic["code"]));
        timeL.lock()->setText(ns::format("%@", dic["card_context"]));
    } else {
        button->setTitle("领取", ui::ControlStateNormal);
        button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
        timeL.lock()->setText(ns::format("有效期至：%@", dic["end_time"]));
        showL.lock()->setText(ns::format("%@", dic["excerpt"]));
    }
}

void QVGiftCell::doBtnClick() {
    if (dic_["status"].boolValue()) {
        ui::Pasteboard::generalPasteboard()->setString(ns::format("%@", dic_["code"]));
        dispatch::Queue::main()->after(0.1, [] { CXRMessage::showMessage(std::string("复制成功")); });
        return;
    }
    auto parameters = QVSuSdpPost::sessionParameters({"username", "xiaohao_id"});
    parameters.set("cardid", ns::format("%@", dic_["id"]));
    // The reply handler holds the cell weakly: the message shows even if the cell is gone, but the
    // refresh needs the cell alive and doRefrsh set.
    std::weak_ptr<QVGiftCell> weak = self<QVGiftCell>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        kQVApiTable[QVApiReceiveCard], ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            // The server's message whatever it decided; any status but 0 received the gift.
            CXRMessage::showMessage(QVSuReply::message(reply));
            auto cell = weak.lock();
            if (cell && reply["a"].intValue() != 0 && cell->doRefrsh) cell->doRefrsh();
        },
        [](const std::optional<ns::Error>&) {
            // A failed request shows the shared server-error text and does not refresh.
            CXRMessage::showMessage(std::string(QVSuReply::kServerError));
        });
}
