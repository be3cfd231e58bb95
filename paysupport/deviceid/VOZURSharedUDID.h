// VOZURSharedUDID: the device identifier shared between the applications of a device. Each keeps a
// record in its preferences ("VOZUR") and a copy in one of 100 persistent named pasteboards
// ("com.VOZUR.0" to "com.VOZUR.99"); an application without a record adopts the value most slots
// agree on, or asks VOZURMain for one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ui {
class Pasteboard;
}

class VOZURSharedUDID {
public:
    static constexpr const char* kErrorDomain = "com.VOZUR";
    static constexpr int kSlotCount = 100;

    static std::optional<std::string> value();
    // The identifier (40 zeros while the application is opted out), with an error of domain
    // "com.VOZUR" saying where it came from (code 0) or that the application opted out (code 1).
    // Raises ns::Exception when no identifier can be had.
    static std::optional<std::string> valueWithError(ns::Error* error);
    // Forgets this application's identifier: the cache, its record, its own slot and the stored
    // envelope. Other applications' slots stay.
    static void reset();
    static void setOptOut(bool optOut);
    // The preferences' "VOZUR_appUID", else a fresh UUID (not stored).
    static std::string appUid();

    // The slot's record; empty when it holds none or something that does not unarchive.
    static ns::Dictionary _getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard);
    static void _setDict(const ns::Dictionary& dictionary, const std::shared_ptr<ui::Pasteboard>& pasteboard);
    static std::string slotName(int slot);

    // The record's identifier alone; the slots' most frequent identifier alone.
    static std::optional<std::string> getVOZURFromNSUserDefaults();
    static std::optional<std::string> getVOZURFromUIPasteboard();
    // 40 lower-case hexadecimal characters: the MD5 of a fresh UUID and a random 32-bit value.
    static std::string _generateFreshSharedUDID();

    VOZURSharedUDID() = delete;
};
