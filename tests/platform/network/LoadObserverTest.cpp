// The process's load observers hear every load of the URL loading system, session tasks and
// connections alike, as it starts and as it ends, with its answer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/network/LoadObserver.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLResponse.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Operation.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

namespace {

// What an observer heard, from the loading threads.
struct Heard {
    std::mutex mutex;
    std::vector<ns::LoadEvent> events;

    std::vector<ns::LoadEvent> all() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::size_t ended() {
        std::size_t n = 0;
        for (const auto& e : all()) n += e.kind == ns::LoadEvent::Kind::Ended;
        return n;
    }
};

TEST(LoadObserver, HearsEachTaskAndConnectionStartAndEndWithItsAnswer) {
    testkit::StandInServer server;
    server.get("/a", [](const testkit::RecordedRequest&) { return testkit::Reply::text("a"); });
    server.get("/missing", [](const testkit::RecordedRequest&) { return testkit::Reply::withStatus(404); });
    Heard heard;
    const ns::ObserverToken token = ns::addLoadObserver([&heard](const ns::LoadEvent& event) {
        std::lock_guard lock(heard.mutex);
        heard.events.push_back(event);
    });

    // The shared session completes on its own queue, not the main thread.
    std::atomic<bool> taskEnded{false};
    ns::URLSession::sharedSession()
        ->dataTaskWithRequest(testkit::requestFor(server.url("/a")),
                              [&](const std::optional<ns::Data>&, const std::shared_ptr<ns::URLResponse>&,
                                  const std::optional<ns::Error>&) { taskEnded = true; })
        ->resume();
    bool connectionEnded = false;
    ns::URLConnection::sendAsynchronousRequest(testkit::requestFor(server.url("/missing")),
                                               ns::OperationQueue::mainQueue(),
                                               [&](std::shared_ptr<ns::URLResponse>, std::optional<ns::Data>,
                                                   std::optional<ns::Error>) { connectionEnded = true; });
    ASSERT_TRUE(testkit::spinUntil([&] { return taskEnded && connectionEnded && heard.ended() == 2; }));
    ns::removeLoadObserver(token);

    const std::vector<ns::LoadEvent> events = heard.all();
    ASSERT_EQ(events.size(), 4u);
    for (const char* path : {"/a", "/missing"}) {
        SCOPED_TRACE(path);
        const std::string url = server.url(path);
        const auto started = std::find_if(events.begin(), events.end(), [&](const ns::LoadEvent& e) {
            return e.kind == ns::LoadEvent::Kind::Started && e.url == url;
        });
        ASSERT_NE(started, events.end());
        EXPECT_EQ(started->method, "GET");
        EXPECT_FALSE(started->web);
        const auto ended = std::find_if(events.begin(), events.end(), [&](const ns::LoadEvent& e) {
            return e.kind == ns::LoadEvent::Kind::Ended && e.load == started->load;
        });
        ASSERT_NE(ended, events.end());
        EXPECT_LT(started - events.begin(), ended - events.begin());
        EXPECT_EQ(ended->url, url);
        EXPECT_EQ(ended->status, std::string(path) == "/a" ? 200 : 404);
        EXPECT_FALSE(ended->error);
    }

    // Once removed, it hears nothing more.
    std::atomic<bool> again{false};
    ns::URLSession::sharedSession()
        ->dataTaskWithRequest(testkit::requestFor(server.url("/a")),
                              [&](const std::optional<ns::Data>&, const std::shared_ptr<ns::URLResponse>&,
                                  const std::optional<ns::Error>&) { again = true; })
        ->resume();
    ASSERT_TRUE(testkit::spinUntil([&] { return again.load(); }));
    EXPECT_EQ(heard.all().size(), 4u);
}

TEST(LoadObserver, RemovingOneObserverKeepsTheOthers) {
    testkit::StandInServer server;
    server.get("/a", [](const testkit::RecordedRequest&) { return testkit::Reply::text("a"); });
    Heard kept, removed;
    // Each observer goes with the test, whatever ends it.
    struct Listening {
        ns::ObserverToken token;
        explicit Listening(Heard& heard)
            : token(ns::addLoadObserver([&heard](const ns::LoadEvent& event) {
                  std::lock_guard lock(heard.mutex);
                  heard.events.push_back(event);
              })) {}
        ~Listening() { ns::removeLoadObserver(token); }
    };
    Listening keeping(kept);
    { Listening removing(removed); }
    std::atomic<bool> done{false};
    ns::URLSession::sharedSession()
        ->dataTaskWithRequest(testkit::requestFor(server.url("/a")),
                              [&](const std::optional<ns::Data>&, const std::shared_ptr<ns::URLResponse>&,
                                  const std::optional<ns::Error>&) { done = true; })
        ->resume();
    ASSERT_TRUE(testkit::spinUntil([&] { return done && kept.ended() == 1; }));
    EXPECT_EQ(kept.all().size(), 2u);
    EXPECT_TRUE(removed.all().empty());
}

}  // namespace
