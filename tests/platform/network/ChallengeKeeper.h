// A task delegate for the network tests that keeps each login challenge's answer and gives none.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/network/URLSession.h"

namespace nettest {

class ChallengeKeeper : public ns::URLSessionTaskDelegate {
public:
    std::atomic<int> asked = 0;
    std::vector<ns::URLSessionChallengeCompletionHandler> kept;
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionTask>&,
        const std::shared_ptr<ns::URLAuthenticationChallenge>&,
        ns::URLSessionChallengeCompletionHandler completion) override {
        kept.push_back(std::move(completion));
        ++asked;
    }
};

}  // namespace nettest
