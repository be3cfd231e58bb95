// MQPTrackModel: the track record of one payment transaction: when it opened, facts about the order,
// application, SDK, device identity and device, and the errors met; archived to its log file.
#pragma once

#include <optional>
#include <string>

#include "paysdk/track/MQPErrorTrack.h"
#include "platform/foundation/KeyedArchiver.h"

class MQPTrackModel : public ns::Coding {
public:
    std::string logTime;
    std::string orderInfo;
    std::string appInfo;
    std::string sdkInfo;
    std::string tidInfo;
    std::string devInfo;
    std::optional<std::string> errorTrack;  // nil until the first error

    static std::shared_ptr<MQPTrackModel> initWithOrderInfo(const std::string& order);

    void addErrorTrack(const MQPErrorTrack& track);
    static std::string appendTracks(const std::optional<std::string>& tracks, const MQPErrorTrack& track);
    // The one-line text that is uploaded.
    std::string description() const override;
    std::optional<ns::Data> getTrackLogData() const;
    bool shouldUpload() const { return errorTrack && !errorTrack->empty(); }

    static std::string fetchOrderInfo(const std::string& order);
    static std::string fetchAppInfo();
    static std::string fetchSdkInfo();
    static std::string fetchTidInfo();
    static std::string fetchDevInfo();
    // Now, as "yyyy-MM-dd HH:mm:ss:SSS" in the device's time zone.
    static std::string date();

    static constexpr const char* kClassName = "MQPTrackModel";
    std::string className() const override { return kClassName; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<MQPTrackModel> initWithCoder(ns::Coder& coder);
};
