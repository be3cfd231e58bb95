// The user centre's paged list screens against the channel stand-in: a screen pushed on a stack in
// the key window with its first page loaded, and what its table shows.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "widgets/refresh/QVRefreshViewController.h"

class ListScreenFixture : public UserCentreFixture {
protected:
    // Pushes the screen and waits for its first page.
    template <class Screen>
    std::shared_ptr<Screen> open(std::shared_ptr<Screen> screen) {
        nav = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        afterReply([&] { nav->pushViewController(screen, false); });
        screen->view()->layoutIfNeeded();
        return screen;
    }
    // Loads the next page as the footer does.
    void nextPage(QVRefreshViewController& screen) {
        afterReply([&] { screen.tableViewDidTriggerFooterRefresh(); });
    }
    template <class Cell>
    static std::shared_ptr<Cell> cellAt(QVRefreshViewController& screen, long row) {
        auto table = screen.tableView();
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
    static long rows(QVRefreshViewController& screen) { return screen.tableView()->numberOfRowsInSection(0); }
    // A field of the stand-in's last request on the path.
    std::string sent(const std::string& path, const std::string& key) {
        auto last = server.lastRequest(path);
        return last ? last->param(key) : "(no request)";
    }

    std::shared_ptr<ui::NavigationController> nav;
};
