// A loopback server for the payment SDK's network operations, with a gate that holds a large body
// after its first piece until the test opens it, and helpers that wait for an operation to end.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "paysdk/net/APURLConnectionOperation.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace paytest {

// Bytes of a large body: a pattern that shows any byte out of place.
inline std::string patternBytes(std::size_t offset, std::size_t length) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>('a' + (offset + i) % 26);
    return out;
}

inline constexpr std::size_t kLargeLength = 1 << 20;
inline constexpr std::size_t kFirstPiece = 64 * 1024;  // what the server sends before the gate

class OperationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server_.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("hello"); });
        server_.get("/slow", [](const testkit::RecordedRequest&) { return testkit::Reply::text("late"); });
        server_.get("/large", [this](const testkit::RecordedRequest& request) {
            testkit::Reply reply;
            reply.status = request.header("Range") ? 206 : 200;
            reply.contentType = "application/octet-stream";
            reply.header("ETag", "\"v1\"");
            reply.streamLength = kLargeLength;
            reply.stream = [this](std::size_t offset, std::size_t length) {
                if (offset >= kFirstPiece) waitForGate();
                return patternBytes(offset, length);
            };
            return reply;
        });
    }
    void TearDown() override {
        openGate();
        server_.stop();
    }

    void openGate() {
        std::lock_guard lock(gateMutex_);
        gateOpen_ = true;
        gate_.notify_all();
    }
    void waitForGate() {
        std::unique_lock lock(gateMutex_);
        gate_.wait(lock, [&] { return gateOpen_; });
    }

    ns::URLRequest request(const std::string& path) const {
        return ns::URLRequest(ns::URL::URLWithString(server_.url(path)));
    }

    static bool waitUntilFinished(const std::shared_ptr<APURLConnectionOperation>& operation) {
        return ns::RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kLongWait);
    }

    testkit::StandInServer server_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool gateOpen_ = false;
};

}  // namespace paytest
