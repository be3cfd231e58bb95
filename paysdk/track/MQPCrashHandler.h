// MQPCrashHandler: while a payment is tracked, catches uncaught platform exceptions and five fatal
// signals, records each in the transaction's track record, puts the earlier handlers back and lets
// the crash go on to them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class MQPTrackModel;

class MQPCrashHandler {
public:
    // The most captures recorded in one process.
    static constexpr int kCaptureLimit = 20;

    static void beginTrack();
    static void stopTrack();

    // What a signal handler writes is made beforehand: the open record as it stands now.
    static void prepareRecord(const MQPTrackModel& record);
    // Turns the crash files of earlier processes into track files (then deletes them).
    static void collectCrashRecords();
    // Reads one crash file's bytes back as a track record with its crash error; nil when damaged.
    static std::shared_ptr<MQPTrackModel> decodeCrashRecord(std::string_view bytes);
    // The text a signal handler writes before its crash error, for `record`.
    static std::string encodeCrashRecord(const MQPTrackModel& record);

    MQPCrashHandler() = delete;
};
