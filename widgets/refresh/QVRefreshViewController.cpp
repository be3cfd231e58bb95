/*
 * Builds the base list screen: a lazily made table whose delegate and data source are the
 * controller itself, a header and footer installed or removed through the show flags, and a finish
 * call that settles both widgets from page and totalPage. A screen overrides the two trigger hooks
 * to start its loads, keeps page and totalPage current, then calls tableViewDidFinishTriggerHeader
 * when a load ends. The widgets' blocks capture the controller weakly, and the finish work runs
 * later on the main queue, so a controller released in between turns both into no-ops.
 */
#include "widgets/refresh/QVRefreshViewController.h"

#include "platform/dispatch/Queue.h"
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"
#include "widgets/refresh/QVRefreshNormalHeader.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

// Made on first call, from viewDidLoad or earlier; self<QVRefreshViewController>() hands the
// controller to the table as both delegate and data source through its two base classes.
std::shared_ptr<ui::TableView> QVRefreshViewController::tableView() {
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>();
        auto me = self<QVRefreshViewController>();
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
        tableView_->dataSource = std::static_pointer_cast<ui::TableViewDataSource>(me);
        tableView_->separatorStyle = ui::TableViewCellSeparatorStyle::None;
        tableView_->setTableFooterView(defaultFooterView());
        tableView_->showsVerticalScrollIndicator = false;
    }
    return tableView_;
}

std::shared_ptr<ui::View> QVRefreshViewController::defaultFooterView() {
    if (!defaultFooterView_) defaultFooterView_ = std::make_shared<ui::View>();
    return defaultFooterView_;
}

void QVRefreshViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    navTitleL = std::make_shared<ui::Label>();
    navTitleL->setFont(ui::Font::systemFontOfSize(18, ui::FontWeightMedium));
    navTitleL->sizeToFit();
    navTitleL->setTextColor(ui::Color::blackColor());
    navigationItem().titleView = navTitleL;
    // Clears both flags without touching any widget already installed, so a setter called
    // afterwards compares its argument against false.
    page = 0;
    showRefreshHeader_ = false;
    showRefreshFooter_ = false;
    view()->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(tableView());
}

void QVRefreshViewController::setShowRefreshHeader(bool show) {
    if (show == showRefreshHeader_) return;
    showRefreshHeader_ = show;
    if (!show) {
        setQV_header(tableView(), nullptr);
        return;
    }
    // Weak capture: the table keeps the header as a subview and the controller keeps the table, so
    // a strong capture would keep the controller alive through its own header.
    std::weak_ptr<QVRefreshViewController> weak = self<QVRefreshViewController>();
    auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([weak] {
        if (auto self = weak.lock()) self->tableViewDidTriggerHeaderRefresh();
    });
    setQV_header(tableView(), header);
    // The state title is hidden once the header is installed, leaving the header's other parts to
    // show.
    header->stateLabel()->setHidden(true);
    header->accessibilityIdentifier = "refresh_header";
}

void QVRefreshViewController::setShowRefreshFooter(bool show) {
    if (show == showRefreshFooter_) return;
    showRefreshFooter_ = show;
    if (!show) {
        setQV_footer(tableView(), nullptr);
        return;
    }
    std::weak_ptr<QVRefreshViewController> weak = self<QVRefreshViewController>();
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([weak] {
        if (auto self = weak.lock()) self->tableViewDidTriggerFooterRefresh();
    });
    footer->setTitle("已全部加载完毕", QVRefreshStateNoMoreData);
    setQV_footer(tableView(), footer);
    footer->accessibilityIdentifier = "refresh_footer";
}

bool QVRefreshViewController::isHeaderRefreshing() const {
    // Reads tableView_ directly, so this const query never creates the table; it is false before
    // the table exists or while the header is off.
    if (!showRefreshHeader_ || !tableView_) return false;
    auto header = QV_header(tableView_);
    return header && header->isRefreshing();
}

bool QVRefreshViewController::isFooterRefreshing() const {
    if (!showRefreshFooter_ || !tableView_) return false;
    auto footer = QV_footer(tableView_);
    return footer && footer->isRefreshing();
}

std::shared_ptr<ui::TableViewCell> QVRefreshViewController::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath&) {
    return table.dequeueReusableCellWithIdentifier("UITableViewCell");
}

void QVRefreshViewController::autoTriggerHeaderRefresh() {
    // Calls the hook directly, so the header itself is not put into its refreshing state here.
    if (showRefreshHeader_) tableViewDidTriggerHeaderRefresh();
}

void QVRefreshViewController::tableViewDidFinishTriggerHeader(bool isHeader, bool reload) {
    std::weak_ptr<QVRefreshViewController> weak = self<QVRefreshViewController>();
    dispatch::Queue::main()->async([weak, isHeader, reload] {
        auto self = weak.lock();
        if (!self) return;
        auto table = self->tableView();
        if (reload) table->reloadData();
        auto footer = QV_footer(table);
        if (isHeader) {
            if (auto header = QV_header(table)) header->endRefreshing();
            if (!self->showRefreshFooter_ || !footer) return;
            // Pages left re-arm the footer: page 1 of totalPage 3 calls resetNoMoreData, while
            // page 3 of 3, or page 0 with totalPage 0, shows no more data.
            if (self->totalPage > self->page)
                footer->resetNoMoreData();
            else
                footer->endRefreshingWithNoMoreData();
        } else if (footer) {
            // A next-page load ends the same way, but needs only a footer to exist, not the show
            // flag.
            if (self->totalPage > self->page)
                footer->endRefreshing();
            else
                footer->endRefreshingWithNoMoreData();
        }
    });
}
