// The sub-account picker at the end of a sign-in: its list with the last-used mark, adding a
// sub-account by name, and a choice the server refuses, which drops the player back to the forms.
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVSubViewCell.h"
#include "platform/ui/AlertController.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

using testkit::ChannelServer;

class SubAccountPicker : public LoginScreenFixture {
protected:
    // Signs the seed account in with its password and waits for the picker's list.
    std::shared_ptr<QVSubView> signInToPicker() {
        open();
        auto login = screen();
        // Returns null when no login screen is up, so the callers' ASSERT_TRUE on the picker stops
        // the test there.
        if (!login) return nullptr;
        auto form = login->pwdView();
        std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"))->setText(ChannelServer::kSeedUser);
        std::dynamic_pointer_cast<ui::TextField>(find(form, "pwdF"))->setText(ChannelServer::kSeedPassword);
        ui::driver::tap(find(form, "loginBtn"));
        waitFor([&] { return login->loginData != nullptr; });
        ui::driver::settle(1);
        return pickerWithRows();
    }
    // Reloads the table and lays it out first so that cellForRowAtIndexPath has cells to return. A
    // row whose cell is not a QVSubViewCell is skipped, so the list can be shorter than the row
    // count, and " (last)" is appended while the cell's lastL is visible.
    static std::vector<std::string> rows(QVSubView& picker) {
        auto table = picker.tableView.lock();
        table->reloadData();
        table->layoutIfNeeded();
        std::vector<std::string> out;
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<QVSubViewCell>(
                table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
            if (!cell) continue;
            out.push_back(cell->nameL.lock()->text() + (cell->lastL.lock()->isHidden() ? "" : " (last)"));
        }
        return out;
    }
};

// The seed account already holds 小号1 marked as last used; this adds 小号2 (id 102) after it.
TEST_F(SubAccountPicker, ListsTheAccountsSubAccountsWithTheLastUsedMark) {
    server.updateAccount(ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) {
        a.subAccounts.push_back({"102", "小号2", "tolvek001_2", "", "", false, "", "", ""});
    });
    auto picker = signInToPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(rows(*picker), (std::vector<std::string>{"小号1 (last)", "小号2"}));
    EXPECT_EQ(picker->nameL.lock()->text(), ChannelServer::kSeedUser);
    // The list request carries the account name in z and the platform in t.
    auto asked = server.lastRequest("loginxiao/xiaohao");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->param("z"), ChannelServer::kSeedUser);
    EXPECT_EQ(asked->param("t"), "ios");
    EXPECT_EQ(picker->dataSource[1].xiaohao_id, 102);

    // Picking the second one tells the caller its name and sign, and the server's log records it.
    pick(1);
    ui::driver::settle(1);
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].userName, "tolvek001_2");
    // verifyLogin checks that the sign and login time given to the caller match what the server
    // issued for tolvek001_2.
    EXPECT_TRUE(server.verifyLogin("tolvek001_2", successes[0].sign, successes[0].loginTime));
    EXPECT_EQ(sv->xiaohao_nickName, "小号2");
    EXPECT_EQ(sv->xiaohao_id, ns::Value(102LL));
    auto log = server.lastRequest("Index/adddllog");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->param("xh"), "tolvek001_2");
    EXPECT_EQ(log->param("version"), "4");
    // After the choice, the server marks the second sub-account as last used.
    EXPECT_TRUE(server.account(ChannelServer::kSeedUser)->subAccounts[1].last);
    // gtest evaluates the streamed message only when the check fails, so front() is reached only
    // when refusals is not empty.
    EXPECT_TRUE(server.refusals().empty()) << server.refusals().front().refusal;
}

// Names are checked before any request: the empty name and the nine-character one get a toast and
// no request, while eight characters and one character are sent. expectedRows starts at the seed's
// single sub-account and grows with each name that is sent.
TEST_F(SubAccountPicker, AddsASubAccountOfOneToEightCharacters) {
    auto picker = signInToPicker();
    ASSERT_TRUE(picker);
    const struct {
        std::string name;
        bool sent;
    } cases[] = {
        {"", false},
        {"九个字的小号名称啊", false},
        {"八个字的小号名称", true},
        {"a", true},
    };
    std::size_t expectedRows = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::driver::settle(5);  // earlier toasts are gone
        const std::size_t before = server.requestCount("loginxiao/addxiaohao");
        ASSERT_TRUE(ui::driver::tap(find(picker, "addSub")));
        auto alert = ui::driver::presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "添加新小号");
        EXPECT_EQ(alert->textFields().front()->placeholder, "名称不能超过8个字符");
        ASSERT_TRUE(answer("确认", {c.name}));
        if (!c.sent) {
            EXPECT_TRUE(toasted(picker, "请输入有效字符"));
            EXPECT_EQ(server.requestCount("loginxiao/addxiaohao"), before);
            continue;
        }
        ++expectedRows;
        // Waits for both the longer list and the spinner's end, so the next case does not begin
        // while this add is still running.
        ASSERT_TRUE(waitFor([&] { return picker->dataSource.size() == expectedRows && !spinning(picker); }));
        EXPECT_EQ(picker->dataSource.back().nickname, c.name) << "the whole new list replaces the old";
        EXPECT_EQ(server.lastRequest("loginxiao/addxiaohao")->param("x"), c.name);
    }
    // "取消" adds nothing.
    ASSERT_TRUE(ui::driver::tap(find(picker, "addSub")));
    ASSERT_TRUE(answer("取消", {"新的"}));
    EXPECT_EQ(picker->dataSource.size(), expectedRows);
    EXPECT_TRUE(server.refusals().empty()) << server.refusals().front().refusal;
}

// An a of 0 in the log reply counts as a refusal: the server's b text is shown in an alert, and
// confirming it removes the picker and clears its list. The sign-in data is kept, and no success
// is reported.
TEST_F(SubAccountPicker, ARefusedChoiceReturnsToTheFormsAndASecondSignInShowsThePickerAgain) {
    auto picker = signInToPicker();
    ASSERT_TRUE(picker);
    auto login = screen();
    server.setReply("Index/adddllog", {{"a", "0"}, {"b", "该小号已被冻结"}});
    pick(0);
    auto alert = ui::driver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->message, "该小号已被冻结");
    ASSERT_TRUE(answer("确定"));
    EXPECT_EQ(picker->superview(), nullptr) << "the forms are reachable again";
    EXPECT_TRUE(picker->dataSource.empty());
    EXPECT_TRUE(login->loginData) << "the accepted sign-in is kept";
    EXPECT_TRUE(successes.empty());
    EXPECT_EQ(sv->xiaohao_nickName, "小号1") << "written before the server was asked";

    // A transport failure of the choice keeps the list for another try.
    server.clearOverrides();
    // A server error on the log request, unlike a refusal, leaves the picker in place with its
    // list.
    server.setFault("Index/adddllog", testkit::ChannelFault::ServerError);
    auto form = login->pwdView();
    const int before = finished;
    ui::driver::tap(find(form, "loginBtn"));
    // The second sign-in is known to be done once dologin has been asked twice and the finished
    // counter has moved.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("login/dologin") == 2 && finished > before; }));
    ui::driver::settle(1);
    picker = pickerWithRows();
    ASSERT_TRUE(picker) << "signing in again shows the picker again";
    pick(0);
    EXPECT_TRUE(toasted(picker, "服务器错误"));
    EXPECT_EQ(picker->superview(), login->loginView.lock());
    EXPECT_EQ(picker->dataSource.size(), 1u);

    // With the fault cleared, the same kept row signs in on the next pick, which shows the list
    // was still usable.
    server.clearOverrides();
    pick(0);
    ui::driver::settle(1);
    EXPECT_EQ(successes.size(), 1u);
    EXPECT_TRUE(failures.empty());
}

// A reload whose data is an empty array, an object or a plain string keeps the one existing row,
// toasts the server's msg and shows the icon view's image.
TEST_F(SubAccountPicker, AnEmptyListOrARefusedNameKeepsWhatThePickerHas) {
    auto picker = signInToPicker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->dataSource.size(), 1u);

    // A reload without entries keeps the list, shows the placeholder and the server's words.
    for (const char* rows : {"[]", R"({"1": {"nickname": "小号9"}})", "\"none\""}) {
        SCOPED_TRACE(rows);
        ui::driver::settle(5);  // earlier toasts are gone
        server.setReply("loginxiao/xiaohao", {{"data", nlohmann::json::parse(rows)}, {"msg", "暂无小号"}});
        const int before = finished;
        picker->loadData();
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
        ns::RunLoop::runUntilIdle();
        EXPECT_TRUE(toasted(picker, "暂无小号"));
        EXPECT_EQ(picker->dataSource.size(), 1u);
        EXPECT_TRUE(picker->iconView.lock()->image());
    }

    // A name the server refuses: its words on the top window, the list as it was, the HUD gone.
    for (const nlohmann::json& code : {nlohmann::json(0), nlohmann::json("2"), nlohmann::json(nullptr)}) {
        SCOPED_TRACE(code.dump());
        ui::driver::settle(5);
        server.setReply("loginxiao/addxiaohao",
                        {{"code", code}, {"msg", "小号已满"}, {"data", nlohmann::json::array()}});
        const std::size_t before = server.requestCount("loginxiao/addxiaohao");
        ASSERT_TRUE(ui::driver::tap(find(picker, "addSub")));
        ASSERT_TRUE(answer("确认", {"新的"}));
        ASSERT_TRUE(waitFor(
            [&] { return server.requestCount("loginxiao/addxiaohao") > before && !spinning(picker); }));
        ns::RunLoop::runUntilIdle();
        bool shown = false;
        for (const auto& window : ui::Window::allWindows()) shown = shown || toasted(window, "小号已满");
        EXPECT_TRUE(shown);
        EXPECT_EQ(picker->dataSource.size(), 1u);
    }
}

// Calls checkLoginDataWithModel directly with the first row. Only a values of 1 or more count as
// acceptance, and the string "1" is accepted too: 2 and "1" reach loginBlock, while 0, -1, "x" and
// null raise an alert with b's text.
TEST_F(SubAccountPicker, AChoiceIsAcceptedFromOneUp) {
    auto picker = signInToPicker();
    ASSERT_TRUE(picker);
    const QVSubViewModel model = picker->dataSource[0];
    int accepted = 0;
    picker->loginBlock = [&](const QVSubViewModel&) { ++accepted; };
    const struct {
        nlohmann::json a;
        bool accepted;
    } cases[] = {{2, true}, {"1", true}, {0, false}, {-1, false}, {"x", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.dump());
        server.setReply("Index/adddllog", {{"a", c.a}, {"b", "不可用"}});
        const int before = accepted;
        const std::size_t asked = server.requestCount("Index/adddllog");
        picker->checkLoginDataWithModel(model);
        ASSERT_TRUE(
            waitFor([&] { return server.requestCount("Index/adddllog") > asked && !spinning(picker); }));
        ui::driver::settle(1);
        EXPECT_EQ(accepted - before, c.accepted ? 1 : 0);
        auto alert = ui::driver::presentedAlert();
        // An alert is present exactly when the choice is refused, so an accepted case must leave
        // none behind.
        ASSERT_EQ(alert != nullptr, !c.accepted);
        if (alert) {
            EXPECT_EQ(alert->message, "不可用");
            ASSERT_TRUE(answer("确定"));
        }
    }
}

}  // namespace
