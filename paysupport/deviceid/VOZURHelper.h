// VOZURHelper: packs the 18-byte identifier into its 32-byte envelope bound to the device model, and
// opens such envelopes again.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class VOZURHelper {
public:
    // Builds the envelope key string from the key material in the bundle's settings. Without valid
    // material (logged by the settings) it packs and opens nothing.
    VOZURHelper();

    // The model's hash (zero when the model is unknown) and the identifier, encrypted; absent on
    // failure.
    std::optional<ns::Data> pack(const ns::Data& identifier) const;
    // The 18 identifier bytes, or absent when the envelope does not open, is not 22 bytes inside, or
    // belongs to another device model (a zero model hash fits every model).
    std::optional<ns::Data> dePack(const ns::Data& packed) const;

private:
    std::optional<std::string> mAESKey;  // the Base64 text, with line breaks, of the key material
};
