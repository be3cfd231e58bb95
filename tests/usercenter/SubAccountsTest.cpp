// The sub-account screen against the channel stand-in: the list with expandable rows, adding and
// renaming through the alerts' name fields (1 to 8 characters), refusals and the logout control.
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/accounts/QVSuSuNameCell.h"
#include "usercenter/accounts/QVSuSubNameVC.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "widgets/hud/QVProgressHUD.h"

namespace {

// Every test here starts from the seeded account edited to hold two sub-accounts, so each freshly
// opened list has exactly two rows.
class SubAccounts : public UserCentreFixture {
protected:
    // The base SetUp runs first. The edit below then changes the seeded account before any screen
    // asks for its list.
    void SetUp() override {
        UserCentreFixture::SetUp();
        server.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) {
            // Role, level and zone feed the labels of the expanded first row. Setting last to true
            // makes only row 0 show its lastL mark.
            a.subAccounts.front().roleName = "剑圣";
            a.subAccounts.front().roleLevel = "52";
            a.subAccounts.front().zoneName = "一区";
            a.subAccounts.front().last = true;
            // The second sub-account's username is the seed user plus "_2", which the rename test
            // expects as its xiaohao parameter. Its nickname "备用号" is what the refusal test reads
            // on row 1.
            a.subAccounts.push_back(
                {"2002", "备用号", std::string(a.userName) + "_2", "", "", false, "", "", ""});
        });
    }
    // Builds the screen from the storyboard and gives it an icon text that cannot parse as an
    // address, so the icon falls back to its placeholder. Each logout call is counted in the
    // fixture's logouts.
    std::shared_ptr<QVSuSubNameVC> open() {
        auto screen = QVSuStoryboard::instantiate<QVSuSubNameVC>("QVSuSubNameVC");
        screen->iconUrl = "not an address";
        screen->logoutBlock = [this] { ++logouts; };
        // A plain root controller goes under the screen, so the screen is pushed as the second
        // entry on a navigation stack and gets a navigation item whose title is checked.
        auto nav = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        // The push is wrapped in afterReply because showing the screen sends the list request. The
        // request's keys are read right after open returns.
        afterReply([&] { nav->pushViewController(screen, false); });
        return screen;
    }
    std::shared_ptr<QVSuSuNameCell> cell(QVSuSubNameVC& screen, long row) {
        // Lays the table out first so the row's cell exists. The result is null when the row's
        // cell is not a QVSuSuNameCell.
        screen.tableView->layoutIfNeeded();
        return std::dynamic_pointer_cast<QVSuSuNameCell>(
            screen.tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
    // Opens the alert with `open`, checks it and answers "确认" with the name.
    void answerNameAlert(const std::function<void()>& open, const char* title, const std::string& name) {
        // The caller's function raises the alert, and settle(1) lets it finish presenting before
        // it is read. An ASSERT failing in here returns only from this helper, not from the
        // calling test.
        open();
        ui::driver::settle(1);
        auto alert = ui::driver::presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), title);
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_EQ(alert->textFields().front()->placeholder, "名称不能超过8个字符");
        // The rename alert also starts empty, even when the row already has a name.
        EXPECT_EQ(alert->textFields().front()->text(), "") << "never pre-filled";
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "取消");
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[1]->title(), "确认");
        // The name goes into the alert's single text field before "确认" is pressed.
        ASSERT_TRUE(ui::driver::answerAlert("确认", {name}));
    }
};

}  // namespace

TEST_F(SubAccounts, ListsRowsThatExpandToTheRole) {
    auto screen = open();
    // The list request sent on appearance carries exactly these four parameter names.
    EXPECT_EQ(lastKeys("Sdkhome/myxiaohao"), (std::vector<std::string>{"appid", "cpsId", "gid", "username"}));
    EXPECT_EQ(screen->navigationItem().title, "小号管理");
    EXPECT_EQ(screen->nameL->text(), testkit::ChannelServer::kSeedUser);
    // The icon text set in open is not an address, so the placeholder image is expected.
    EXPECT_TRUE(screen->iconView->image()) << "the placeholder for a text that is no address";
    ASSERT_EQ(screen->dataSource.size(), 2u);
    auto first = cell(*screen, 0);
    auto second = cell(*screen, 1);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->lastL->isHidden());
    EXPECT_TRUE(second->lastL->isHidden());
    EXPECT_TRUE(first->titlesView->isHidden());
    // A collapsed row is 66 points high. Expanding adds 30 points, to 96, and the button's bottom
    // constraint becomes 40.
    EXPECT_DOUBLE_EQ(screen->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).size.height, 66);

    // Tapping the row's own button toggles the expansion. The cell is fetched again afterwards
    // because the table may hand back a different cell for the reloaded row.
    first->btn->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_DOUBLE_EQ(screen->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).size.height, 96);
    first = cell(*screen, 0);
    EXPECT_FALSE(first->titlesView->isHidden());
    EXPECT_TRUE(first->btn->isSelected());
    EXPECT_DOUBLE_EQ(first->btnBottom->constant, 40);
    EXPECT_EQ(first->roleL->text(), "角色名：剑圣");
    EXPECT_EQ(first->levelL->text(), "等级：52");
    EXPECT_EQ(first->serverL->text(), "区服：一区");

    // Loading the list again resets every row to collapsed, so row 0 drops back to 66.
    afterReply([&] { screen->loadData(); });
    EXPECT_DOUBLE_EQ(screen->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).size.height, 66)
        << "a reload collapses every row";
}

TEST_F(SubAccounts, ARefusedListKeepsTheRowsShown) {
    struct Case {
        const char* label;
        nlohmann::json reply;
    };
    // Two refusal shapes: code "0" as a string with no list, and code 0 as a number that still
    // sends a list of someone else's account. In both cases the old rows must stay.
    const Case cases[] = {
        {"no list", {{"a", "0"}, {"b", "用户不存在"}}},
        {"a list all the same",
         {{"a", 0}, {"b", "稍后再试"}, {"c", {{{"nickname", "别人的号"}, {"username", "other_1"}}}}}},
    };
    auto screen = open();
    ASSERT_EQ(screen->dataSource.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The override replaces the server's normal answer for this path, and the next case
        // replaces it again.
        server.setReply("Sdkhome/myxiaohao", c.reply);
        afterReply([&] { screen->loadData(); });
        // Both refusals leave the two seeded rows in place, and row 1 keeps its name.
        ASSERT_EQ(screen->dataSource.size(), 2u);
        EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 2);
        auto second = cell(*screen, 1);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->nameL->text(), "备用号");
    }
}

TEST_F(SubAccounts, NamesOfOneToEightCharactersReachTheServer) {
    struct Case {
        std::string name;
        bool sent;
    };
    // Length is counted in characters, not bytes. Eight CJK characters (24 bytes in UTF-8) are
    // sent and nine are refused, just as "abcdefgh" is sent and "abcdefghi" refused. An empty name
    // is refused too.
    const Case cases[] = {
        {"", false},        {"a", true},         {"八个字的小号名称", true}, {"九个字的小号名称啊", false},
        {"abcdefgh", true}, {"abcdefghi", false}};
    auto screen = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken per case, so each case checks only its own request.
        const std::size_t before = server.requestCount("loginxiao/addxiaohao");
        if (c.sent) {
            afterReply([&] { answerNameAlert([&] { screen->addSubName(); }, "添加新小号", c.name); });
            // The list again, with the new one.
            EXPECT_TRUE(waitFor([&] {
                return screen->dataSource.size() ==
                       server.account(testkit::ChannelServer::kSeedUser)->subAccounts.size();
            }));
        } else {
            // No request goes out here, so this call is not wrapped in afterReply. The refusal is
            // a local message.
            answerNameAlert([&] { screen->addSubName(); }, "添加新小号", c.name);
            ui::driver::settle(0.5);
            EXPECT_TRUE(shows("请输入有效字符"));
        }
        EXPECT_EQ(server.requestCount("loginxiao/addxiaohao"), before + (c.sent ? 1 : 0));
    }
    // These five parameter names are read from the last accepted add request.
    EXPECT_EQ(lastKeys("loginxiao/addxiaohao"), (std::vector<std::string>{"c", "e", "f", "x", "z"}));
    // Two seeded rows plus the three accepted names ("a", the eight-character name and "abcdefgh")
    // give five.
    EXPECT_EQ(screen->dataSource.size(), 5u) << "three added and the list loaded again";
    // The last accepted name is at the end of the reloaded list.
    EXPECT_EQ(screen->dataSource.back()->nickname, "abcdefgh");
}

TEST_F(SubAccounts, AddRefusalsFollowTheWordSubAccountAndFailuresSayNothing) {
    auto screen = open();
    // This refusal uses the code/msg keys, and the shown text is the server's message with "小号" in
    // front.
    server.setReply("loginxiao/addxiaohao", {{"code", "0"}, {"msg", "数量已达上限"}});
    afterReply([&] { answerNameAlert([&] { screen->addSubName(); }, "添加新小号", "新号"); });
    EXPECT_TRUE(shows("小号数量已达上限"));
    // The reply override is cleared first so it cannot answer in place of the empty-body fault.
    server.clearOverrides();
    server.setFault("loginxiao/addxiaohao", testkit::ChannelFault::EmptyBody);
    afterReply([&] { answerNameAlert([&] { screen->addSubName(); }, "添加新小号", "新号"); });
    // A response with an empty body shows no server-error text, and the progress HUD is still
    // taken off the screen.
    EXPECT_FALSE(shows("服务器错误"));
    EXPECT_FALSE(QVProgressHUD::HUDForView(screen->view())) << "the progress went away";
}

TEST_F(SubAccounts, RenamingTheTappedRow) {
    auto screen = open();
    afterReply([&] {
        // Tapping row 1 opens the rename alert for that row's sub-account. The edit request then
        // names that row's username as xiaohao.
        answerNameAlert([&] { screen->tableView->tapRow(ui::IndexPath::forRow(1, 0)); }, "修改小号昵称",
                        "新名字");
    });
    EXPECT_EQ(lastKeys("Sdkhome/editxiaohao"),
              (std::vector<std::string>{"appid", "gid", "nickname", "username", "xiaohao"}));
    auto request = server.lastRequest("Sdkhome/editxiaohao");
    EXPECT_EQ(request->param("xiaohao"), std::string(testkit::ChannelServer::kSeedUser) + "_2");
    EXPECT_EQ(request->param("nickname"), "新名字");
    // A successful rename reloads the list, and row 1 carries the new nickname.
    EXPECT_TRUE(waitFor(
        [&] { return screen->dataSource.size() == 2 && screen->dataSource[1]->nickname == "新名字"; }));

    // An edit refusal with the a/b keys shows the server's text as it came, without the prefix the
    // add refusal gets.
    server.setReply("Sdkhome/editxiaohao", {{"a", "0"}, {"b", "昵称含敏感词"}});
    afterReply([&] {
        answerNameAlert([&] { screen->tableView->tapRow(ui::IndexPath::forRow(0, 0)); }, "修改小号昵称",
                        "坏名字");
    });
    EXPECT_TRUE(shows("昵称含敏感词"));
}

TEST_F(SubAccounts, LogoutRunsTheHomesBlock) {
    open();
    // The control is found by its visible text. The block set in open must run exactly once.
    ASSERT_TRUE(ui::driver::tapText("退出登录"));
    EXPECT_EQ(logouts, 1);
}
