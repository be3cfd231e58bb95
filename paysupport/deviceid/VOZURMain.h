// VOZURMain: finds the device identifier that an earlier run stored, or makes a new one and stores
// it. The identifier is 18 bytes (time, random value, version, UUID hash, check field); it is kept
// only inside its envelope (VOZURHelper) and shown as 24 Base64 characters.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "paysupport/deviceid/VOZURHelper.h"
#include "paysupport/deviceid/VOZURPersistentConf.h"
#include "platform/foundation/Value.h"

namespace ui {
class Pasteboard;
}

class VOZURMain {
public:
    static constexpr std::size_t kIdentifierLength = 18;

    // The identifier's Base64 text: the process's cached one, else the first stored envelope that
    // opens (older preferences key, configuration "Varno", older pasteboard), else a new identifier,
    // saved. Absent when a new identifier cannot be saved.
    std::optional<std::string> value();
    // Makes the configuration, the older pasteboard and the helper (all of them, when the pasteboard
    // is not there yet / each one that is missing).
    void preInit();
    void testInit();
    // A new identifier, packed and saved; absent (and nothing saved) when it cannot be made or its
    // envelope does not open.
    std::optional<ns::Data> generateVozurAndSave();
    bool isVozurValid(const std::optional<ns::Data>& packed) const;
    void saveVozur(const ns::Data& packed);
    // Forgets the stored envelope and the process's cached identifier.
    void removeVozur();

    // The 18 bytes of a new identifier; absent without a valid identifier key in the settings.
    static std::optional<ns::Data> generateVozur();
    static std::string uniqueGlobalDeviceIdentifier();
    // Whether the bytes are an identifier made under this system's key: 18 bytes whose check field
    // matches the first 14. Values that other applications hand over are taken only then.
    static bool isAuthentic(const ns::Data& identifier);

    // Each reads one store alone: nothing there (absent), the identifier when the envelope opens,
    // else "eeeeeeeeee".
    std::optional<std::string> getVOZURFromOldNSUserDefaults();
    std::optional<std::string> getVOZURFromOldUIPasteboard();
    std::optional<std::string> getVOZURFromOldKeyChain();
    // The identifier inside the envelope, or "dddddddddddddddddddddddd".
    std::string NSData2Str(const ns::Data& packed) const;

private:
    std::optional<ns::Data> fromDefaults() const;
    std::optional<ns::Data> fromConfiguration();
    std::optional<ns::Data> fromPasteboard() const;
    std::optional<std::string> readOne(const std::optional<ns::Data>& packed);

    std::shared_ptr<ui::Pasteboard> mUIPasteBoard;
    std::unique_ptr<VOZURHelper> mVozurHelper;
    std::shared_ptr<VOZURPersistentConf> mDevicePersistentConfig;
};
