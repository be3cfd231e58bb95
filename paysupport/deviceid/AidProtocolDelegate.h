// AidProtocolDelegate: receives the events of an asynchronous aid request.
#pragma once

#include <string>

class AidProtocolDelegate {
public:
    // Event codes with the aid they carry.
    static constexpr long kRequestStarted = 1000;     // the old aid
    static constexpr long kAidAvailable = 1001;       // the fresh cached aid, or the one the reply gave
    static constexpr long kRequestFailed = 1002;      // the old aid
    static constexpr long kRequestNotStarted = 1003;  // the old aid

    virtual ~AidProtocolDelegate() = default;
    virtual void onAidEventChanged(long eventCode, const std::string& aid) = 0;
};
