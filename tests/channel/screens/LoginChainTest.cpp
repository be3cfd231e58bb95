// The chain that follows an accepted sign-in, in its order: a one-second wait, the real-name form
// when the server asks for it, the server notice when there is one to show, the sub-account picker,
// and only then the caller's success; each step is skipped when the reply says so.
#include <optional>

#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVNoticeVC.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "platform/ui/TextView.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

using testkit::ChannelServer;

struct Notice {
    std::string content;
    // With status 1 the notice is shown even when its id is already stored ("status 1 shows every
    // time"); with 0 a matching stored id skips it ("notice seen before").
    int status;
    std::string id;
};

// One row of the table: how the seed account and the notice reply are set up, the step names
// play() must record in order, and the real-name status both the caller and sv->isRz() must
// report.
struct ChainCase {
    const char* name;
    bool askRealName;
    bool mustRealName;
    bool closeRealName;  // close the form instead of sending it
    std::optional<Notice> notice;
    // The notice id put into sv before signing in; empty means none is stored (nullopt).
    std::string storedNoticeId;
    std::vector<std::string> steps;
    // Across the rows it is "1" only when the real-name form was sent, and "0" when it was closed
    // or never asked for.
    std::string rzStatus;  // what the caller hears
};

// Adds to the fixture a count of client tasks started, so a step can check that no request starts
// while the real-name form waits.
class LoginChain : public LoginScreenFixture {
protected:
    void SetUp() override {
        LoginScreenFixture::SetUp();
        // Each resume notice bumps started; the observer is removed in TearDown before the base
        // teardown, so no callback reaches a finished fixture.
        resumed_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            SDPNetworkingTaskDidResumeNotification, {}, [this](const ns::Notification&) { ++started; });
    }
    void TearDown() override {
        ns::NotificationCenter::defaultCenter().removeObserver(resumed_);
        LoginScreenFixture::TearDown();
    }

    // Looks for a QVNoticeVC among the login screen's child controllers; nullptr when no window or
    // no notice is shown.
    std::shared_ptr<QVNoticeVC> notice() {
        auto login = screen();
        if (!login) return nullptr;
        for (const auto& child : login->childViewControllers())
            if (auto shown = std::dynamic_pointer_cast<QVNoticeVC>(child)) return shown;
        return nullptr;
    }

    // Signs the seed account in and answers each step as it shows; returns the steps in order.
    std::vector<std::string> play(const ChainCase& c) {
        std::vector<std::string> steps;
        open();
        auto login = screen();
        if (!login) return {"no window"};
        auto form = login->pwdView();
        std::dynamic_pointer_cast<ui::TextField>(find(form, "nameF"))->setText(ChannelServer::kSeedUser);
        std::dynamic_pointer_cast<ui::TextField>(find(form, "pwdF"))->setText(ChannelServer::kSeedPassword);
        ui::driver::tap(find(form, "loginBtn"));
        // A failed sign-in returns a single marker step, so the comparison with c.steps fails with
        // a readable value rather than going on without login data.
        if (!waitFor([&] { return login->loginData != nullptr; })) return {"no sign-in"};
        // Snapshots taken at sign-in: the task count is checked again while the form waits, and
        // the notice request count is checked after 0.9 s.
        const int startedAtSignIn = started;
        const std::size_t notices = server.requestCount("Sdkmsg/getmsg");
        // On the manual clock, 0.9 s in, neither the form nor a notice request may have appeared
        // yet; the further 0.1 s completes the one-second wait.
        ui::driver::settle(0.9);
        if (login->rzView()->superview() || server.requestCount("Sdkmsg/getmsg") > notices)
            steps.push_back("went on before the second was over");
        ui::driver::settle(0.1);

        auto rz = login->rzView();
        if (rz->superview()) {
            steps.push_back("real-name");
            ns::RunLoop::runUntilIdle();  // a request's start is heard on the main queue
            EXPECT_EQ(started, startedAtSignIn) << "nothing more is asked while the form waits";
            // The close button is hidden exactly when the account must give its real name.
            EXPECT_EQ(rz->closeBtn->isHidden(), c.mustRealName) << "a required form cannot be closed";
            if (c.closeRealName) {
                rz->doClose();
            } else {
                rz->nameF->setText("张三");
                rz->codeF->setText("110101199001011234");
                rz->doCommit();
            }
        }
        auto picker = login->subNameView();
        // Waits for whichever comes first, a notice or a picker with rows; the result is not used
        // because both are tested again below.
        waitFor([&] { return notice() || (picker->superview() && !picker->dataSource.empty()); });
        if (auto shown = notice()) {
            steps.push_back("notice");
            EXPECT_EQ(shown->textView->text(), c.notice->content);
            // The login panel is hidden while the notice is up; it must show again with the
            // picker.
            EXPECT_TRUE(login->loginView.lock()->isHidden()) << "the notice stands alone";
            shown->doCloseBtnClick();
            // Closing the notice removes it from its parent controller.
            EXPECT_EQ(shown->parentViewController(), nullptr);
        }
        if (pickerWithRows()) {
            steps.push_back("sub-account");
            EXPECT_FALSE(login->loginView.lock()->isHidden()) << "the panel comes back with the picker";
            // pick() waits for the Index/adddllog request; the extra second lets the success
            // callback run.
            pick(0);
            ui::driver::settle(1);
        }
        // Recorded only when the caller's success callback has fired.
        if (!successes.empty()) steps.push_back("success");
        return steps;
    }

    int started = 0;  // client tasks started, heard on the main queue

private:
    ns::ObserverToken resumed_;
};

TEST_F(LoginChain, RunsItsStepsInOrderAndSkipsWhatTheReplySays) {
    const ChainCase cases[] = {
        {"every step",
         true,
         false,
         false,
         Notice{"维护公告", 0, "n1"},
         "",
         {"real-name", "notice", "sub-account", "success"},
         "1"},
        {"required real-name",
         true,
         true,
         false,
         std::nullopt,
         "",
         {"real-name", "sub-account", "success"},
         "1"},
        {"real-name closed",
         true,
         false,
         true,
         std::nullopt,
         "",
         {"real-name", "sub-account", "success"},
         "0"},
        {"no real-name asked",
         false,
         false,
         false,
         Notice{"维护公告", 0, "n2"},
         "",
         {"notice", "sub-account", "success"},
         "0"},
        {"notice seen before",
         false,
         false,
         false,
         Notice{"维护公告", 0, "n3"},
         "n3",
         {"sub-account", "success"},
         "0"},
        {"status 1 shows every time",
         false,
         false,
         false,
         Notice{"必读公告", 1, "n4"},
         "n4",
         {"notice", "sub-account", "success"},
         "0"},
        {"null content", false, false, false, Notice{"", 1, "n5"}, "", {"sub-account", "success"}, "0"},
        {"a notice without an id is never one seen before",
         false,
         false,
         false,
         Notice{"临时公告", 0, ""},
         "",
         {"notice", "sub-account", "success"},
         "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides from the previous row would otherwise change this row's notice reply.
        server.clearOverrides();
        server.updateAccount(ChannelServer::kSeedUser, [&](testkit::ChannelAccount& a) {
            // rz is reset each row, so a form sent in an earlier row does not carry over.
            a.rz = "0";
            a.askRealName = c.askRealName;
            a.mustRealName = c.mustRealName;
        });
        if (!c.notice) {
            // A code "0" reply carries no notice, so no notice step is expected.
            server.setReply("Sdkmsg/getmsg", {{"code", "0"}, {"msg", "暂无公告"}});
        } else if (c.notice->content.empty()) {
            server.setReply("Sdkmsg/getmsg",
                            {{"code", "1"},
                             {"msg", "获取成功"},
                             {"data", {{"content", nullptr}, {"status", 1}, {"id", c.notice->id}}}});
        } else if (c.notice->id.empty()) {
            server.setReply("Sdkmsg/getmsg",
                            {{"code", "1"},
                             {"msg", "获取成功"},
                             {"data", {{"content", c.notice->content}, {"status", c.notice->status}}}});
        } else {
            server.setNotice(c.notice->content, c.notice->status, c.notice->id);
        }
        // An empty stored id becomes nullopt rather than an empty string.
        sv->setNoticeId(c.storedNoticeId.empty() ? std::nullopt : std::optional(c.storedNoticeId));
        sv->setLoginStyle(2);
        successes.clear();
        EXPECT_EQ(play(c), c.steps);
        // successes was cleared above, so exactly one success must have come from this row.
        ASSERT_EQ(successes.size(), 1u);
        EXPECT_EQ(successes[0].rzStatus, c.rzStatus);
        EXPECT_EQ(sv->isRz(), c.rzStatus);
        // A notice with content replaces the stored id, even with nullopt when it had no id;
        // otherwise the stored id is left as it was (e.g. "notice seen before" keeps n3, "null
        // content" keeps nothing).
        if (c.notice && !c.notice->content.empty()) {
            EXPECT_EQ(sv->noticeId(), c.notice->id.empty() ? std::nullopt : std::optional(c.notice->id))
                << "the notice's id is kept";
        } else {
            EXPECT_EQ(sv->noticeId(),
                      c.storedNoticeId.empty() ? std::nullopt : std::optional(c.storedNoticeId));
        }
    }
    EXPECT_TRUE(failures.empty());
    // gtest builds the streamed message only when the check fails, so front() is read only from a
    // non-empty list.
    EXPECT_TRUE(server.refusals().empty()) << server.refusals().front().refusal;
}

// When the notice request fails, the chain skips the notice and goes on to the picker.
TEST_F(LoginChain, AFailedNoticeRequestGoesStraightToThePicker) {
    server.setFault("Sdkmsg/getmsg", testkit::ChannelFault::ServerError);
    ChainCase c{"notice fails", false, false, false, std::nullopt, "", {"sub-account", "success"}, "0"};
    EXPECT_EQ(play(c), c.steps);
    // Once a success has been heard, the login window must have closed itself, so screen() finds
    // nothing.
    auto login = successes.empty() ? nullptr : screen();
    EXPECT_EQ(login, nullptr);
}

}  // namespace
