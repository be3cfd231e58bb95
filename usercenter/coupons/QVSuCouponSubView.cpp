/*
 * Builds the sub-account picker and its cells in code under their nib names, then drives the
 * picker. awakeFromNib sets up the grid and empties the rows, loadData fills the rows with each
 * sub-account's claim state, a tap records the pick, and doGet claims for that pick. Through
 * forOneVoucher, cid decides whether the list, the claim and the parameters concern one voucher or
 * every voucher. doClose takes the picker and its cover off the screen and resets the rows and the
 * pick, so the same picker can be shown again.
 */
#include "usercenter/coupons/QVSuCouponSubView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "usercenter/accounts/QVSuFormLayout.h"
#include "usercenter/frame/QVSuReply.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

namespace {

// The accent colour for a picked name and for any status other than unclaimed.
const ui::Color kPicked = UIColor_XTExtention::colorWithHexString("#4958A7");

std::vector<std::shared_ptr<ui::View>> buildCouponSubView(const std::shared_ptr<ui::Responder>&) {
    // The 125 by 50 cell is the 30 pt name label above the 20 pt status label, matching the
    // layout's itemSize.
    auto cell = std::make_shared<QVSuCouponSubViewCol>(ui::Rect{{0, 0}, {125, 50}});
    cell->subL = std::make_shared<ui::Label>(ui::Rect{{0, 0}, {125, 30}});
    cell->subL->textAlignment = ui::TextAlignment::Center;
    cell->subL->layer().borderWidth = 1;
    cell->contentView()->addSubview(cell->subL);
    cell->statusL = std::make_shared<ui::Label>(ui::Rect{{0, 30}, {125, 20}});
    cell->statusL->textAlignment = ui::TextAlignment::Center;
    cell->statusL->setFont(ui::Font::systemFontOfSize(11));
    cell->statusL->layer().borderWidth = 1;
    cell->contentView()->addSubview(cell->statusL);
    cell->awakeFromNib();
    return {cell};
}

std::vector<std::shared_ptr<ui::View>> buildPicker(const std::shared_ptr<ui::Responder>&) {
    using namespace QVSuFormLayout;
    auto view = std::make_shared<QVSuCouponSubView>(ui::Rect{{0, 0}, {kWidth, 320}});
    styleCard(*view, "选择领取的小号");
    view->collectionView = std::make_shared<ui::CollectionView>(ui::Rect{{15, 56}, {kWidth - 30, 190}});
    view->addSubview(view->collectionView);
    // Both buttons are wired to the picker itself; the close button sits in the card's top-right
    // corner.
    addButton(*view, {{20, 262}, {kWidth - 40, 40}}, "领取", true)
        ->addTarget(view, &QVSuCouponSubView::doGet, ui::ControlEventTouchUpInside);
    addButton(*view, {{kWidth - 50, 8}, {44, 32}}, "关闭", false)
        ->addTarget(view, &QVSuCouponSubView::doClose, ui::ControlEventTouchUpInside);
    view->awakeFromNib();
    return {view};
}

KX_REGISTER_NIB(QVSuCouponSubViewCol::kIdentifier, buildCouponSubView);
// Registered under the same name that viewFromXib asks for.
KX_REGISTER_NIB("QVSuCouponSubView", buildPicker);

}  // namespace

void QVSuCouponSubViewCol::awakeFromNib() {
    subL->layer().borderColor = ui::Color::lightGrayColor().CGColor();
    // These are the unselected borders; setSelected later recolours subL's border.
    statusL->layer().borderColor = ui::Color::colorWithWhite(200.0 / 255).CGColor();
}

void QVSuCouponSubViewCol::setDic(const ns::Value& dic) {
    dic_ = dic;
    subL->setText(QVSuReply::text(dic["nickname"]));
    statusL->setText(QVSuReply::text(dic["status"]));
    // Only the status "未领" gets the plain look; every other status text is shown filled and in the
    // accent colour.
    if (dic["status"] == ns::Value("未领")) {
        statusL->setBackgroundColor(ui::Color::clearColor());
        statusL->setTextColor(ui::Color::lightGrayColor());
    } else {
        statusL->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#b5bcd5"));
        statusL->setTextColor(kPicked);
    }
}

void QVSuCouponSubViewCol::setSelected(bool selected) {
    // The base class runs first, then the name's border and text colour follow the selection
    // state.
    ui::CollectionViewCell::setSelected(selected);
    subL->layer().borderColor = (selected ? kPicked : ui::Color::lightGrayColor()).CGColor();
    subL->setTextColor(selected ? kPicked : ui::Color::darkGrayColor());
}

std::shared_ptr<QVSuCouponSubView> QVSuCouponSubView::viewFromXib() {
    return UIView_Extension::ViewFromXib<QVSuCouponSubView>("QVSuCouponSubView");
}

void QVSuCouponSubView::awakeFromNib() {
    ui::CollectionViewFlowLayout layout;
    layout.scrollDirection = ui::CollectionViewScrollDirection::Vertical;
    // A row holds two items only if the collection is at least 125 + 20 + 125 = 270 pt wide.
    layout.minimumInteritemSpacing = 20;
    layout.minimumLineSpacing = 10;
    layout.itemSize = {125, 50};
    collectionView->setCollectionViewLayout(layout);
    collectionView->showsVerticalScrollIndicator = false;
    collectionView->registerNib(QVSuCouponSubViewCol::kIdentifier, QVSuCouponSubViewCol::kIdentifier);
    collectionView->dataSource = self<QVSuCouponSubView>();
    collectionView->setDelegate(self<QVSuCouponSubView>());
    // Reset to an empty array, so the count is 0 before the first reply.
    dataSource = ns::Value(ns::Array{});
}

bool QVSuCouponSubView::forOneVoucher() const {
    // e.g. cid "12" means one voucher, and "0" means every voucher.
    return ns::Value(cid).intValue() != 0;
}

void QVSuCouponSubView::loadData() {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{
        {"username", value(sv->userName())}, {"cid", cid}, {"gid", value(sv->gameID())}};
    std::weak_ptr<QVSuCouponSubView> weak = self<QVSuCouponSubView>();
    // The list endpoint follows forOneVoucher: the record list for one voucher, the all-record
    // list otherwise.
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        kQVApiTable[forOneVoucher() ? QVApiCouponRecord : QVApiCouponAllRecord],
        ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            auto picker = weak.lock();
            if (!picker) return;
            if (!QVSuReply::isSuccess(reply)) {
                // A refused reply shows the server's message on the picker and keeps the old rows.
                CXRMessage::showMessage(QVSuReply::message(reply), picker);
                return;
            }
            // Anything other than an array under "c" becomes an empty list, so the count and the
            // subscripts always work on an array.
            picker->dataSource = reply["c"].isArray() ? reply["c"] : ns::Value(ns::Array{});
            picker->collectionView->reloadData();
        },
        [weak](const ns::Error&) {
            if (auto picker = weak.lock()) CXRMessage::showMessage(QVSuReply::kServerError, picker);
        });
}

void QVSuCouponSubView::doGet() {
    // If nothing is picked yet, or doClose has cleared the pick, the picker asks for a sub-account
    // and sends nothing.
    if (selectDic.isNil()) {
        CXRMessage::showMessage("请选择要领取的小号", self<QVSuCouponSubView>());
        return;
    }
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"cid", cid},
                              {"username", value(sv->userName())},
                              {"xiaohao_id", QVApiSupport::text(selectDic["id"]).value_or("")}};
    // Only the claim-all request names the game; a single claim is identified by cid.
    if (!forOneVoucher()) parameters.set("gid", value(sv->gameID()));
    std::weak_ptr<QVSuCouponSubView> weak = self<QVSuCouponSubView>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        kQVApiTable[forOneVoucher() ? QVApiGetCoupon : QVApiGetCouponAll], ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            // The server's message is shown whether or not the claim succeeded, even if the picker
            // is gone; only success closes the picker.
            CXRMessage::showMessage(QVSuReply::message(reply));
            auto picker = weak.lock();
            if (picker && QVSuReply::isSuccess(reply)) picker->doClose();
        },
        [weak](const std::optional<ns::Error>&) {
            if (auto picker = weak.lock()) CXRMessage::showMessage(QVSuReply::kServerError, picker);
        });
}

void QVSuCouponSubView::doClose() {
    // The picker's superview, its cover, is removed first, then the picker itself.
    if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
    // The pick and the rows are cleared, so a later showing starts empty until loadData runs.
    selectDic = ns::Value();
    dataSource = ns::Value(ns::Array{});
    collectionView->reloadData();
}

long QVSuCouponSubView::collectionView_numberOfItemsInSection(ui::CollectionView&, long) {
    // dataSource is an array value, and its count is the number of sub-accounts.
    return static_cast<long>(dataSource.count());
}

std::shared_ptr<ui::CollectionViewCell> QVSuCouponSubView::collectionView_cellForItemAtIndexPath(
    ui::CollectionView& view, const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuCouponSubViewCol>(
        view.dequeueReusableCellWithReuseIdentifier(QVSuCouponSubViewCol::kIdentifier, path));
    // item() indexes the array directly; the cell's look comes from setDic.
    cell->setDic(dataSource[static_cast<std::size_t>(path.item())]);
    return cell;
}

void QVSuCouponSubView::collectionView_didSelectItemAtIndexPath(ui::CollectionView&,
                                                                const ui::IndexPath& path) {
    // Keeps the whole row, from which doGet reads "id".
    selectDic = dataSource[static_cast<std::size_t>(path.item())];
}
