// QVSuCouponSubView: a picker of the account's sub-accounts for claiming a voucher (or all of them)
// for the sub-account picked; QVSuCouponSubViewCol is one of its cells.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

class QVSuCouponSubViewCol : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuCouponSubViewCol";

    std::shared_ptr<ui::Label> subL;     // the sub-account's name
    std::shared_ptr<ui::Label> statusL;  // its claim state

    const ns::Value& dic() const { return dic_; }
    // The row: "nickname", "status" and "id".
    void setDic(const ns::Value& dic);
    void setSelected(bool selected) override;
    void awakeFromNib();

    std::string className() const override { return "QVSuCouponSubViewCol"; }
    using ui::CollectionViewCell::CollectionViewCell;

private:
    ns::Value dic_;
};

class QVSuCouponSubView : public ui::View,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegate {
public:
    // A new picker from its nib.
    static std::shared_ptr<QVSuCouponSubView> viewFromXib();

    std::shared_ptr<ui::CollectionView> collectionView;
    ns::Value dataSource = ns::Value(ns::Array{});  // the rows
    ns::Value selectDic;                            // the picked row
    // The voucher to claim; none, or a text whose integer value is 0, means every voucher.
    std::string cid;

    void awakeFromNib();
    // The sub-accounts with their claim state for the voucher (or for all vouchers).
    void loadData();
    // Claims for the picked sub-account.
    void doGet();
    // Takes the picker and its cover off the screen and forgets the rows and the pick.
    void doClose();

    long collectionView_numberOfItemsInSection(ui::CollectionView&, long) override;
    std::shared_ptr<ui::CollectionViewCell> collectionView_cellForItemAtIndexPath(
        ui::CollectionView& view, const ui::IndexPath& path) override;
    void collectionView_didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& path) override;

    std::string className() const override { return "QVSuCouponSubView"; }
    using ui::View::View;

private:
    bool forOneVoucher() const;
};
