// ZorPayTracking: what the facade and the route tell the transaction tracker about a payment: its
// start with the order, its end, and warnings. One tracker serves the process; with none installed
// nothing is recorded.
#pragma once

#include <memory>
#include <string>

class ZorPayTracking {
public:
    virtual ~ZorPayTracking() = default;
    virtual void transactionWillStart(const std::string& order) = 0;
    virtual void transactionDidFinish() = 0;
    virtual void onTrackWarn(const std::string& type, const std::string& detail) = 0;

    // The installed tracker (empty when none), and its installation.
    static std::shared_ptr<ZorPayTracking> shared();
    static void setShared(std::shared_ptr<ZorPayTracking> tracker);
};
