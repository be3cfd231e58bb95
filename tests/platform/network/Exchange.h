// One data task run to its end, as the network tests read it: what its completion handler was given.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/network/URLSession.h"
#include "testkit/MainLoop.h"

namespace nettest {

struct Exchange {
    std::optional<ns::Data> data;
    std::shared_ptr<ns::URLResponse> response;
    std::optional<ns::Error> error;
    std::string text() const { return data ? std::string(data->begin(), data->end()) : "(none)"; }
    long status() const {
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
        return http ? http->statusCode() : 0;
    }
};

// Resumes a data task for the request and spins the main loop until it ends. The handler's state is
// shared with it, so a task that ends after a failed wait writes into nothing of the caller's.
inline Exchange fetch(const std::shared_ptr<ns::URLSession>& session, const ns::URLRequest& request) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<Exchange>();
    session
        ->dataTaskWithRequest(request,
                              [done, outcome](std::optional<ns::Data> d, std::shared_ptr<ns::URLResponse> r,
                                              std::optional<ns::Error> e) {
                                  *outcome = {d, r, e};
                                  *done = true;
                              })
        ->resume();
    EXPECT_TRUE(testkit::spinUntil([&] { return done->load(); }, testkit::kLongWait));
    return *outcome;
}

}  // namespace nettest
