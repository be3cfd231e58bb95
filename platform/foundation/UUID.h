// ns::UUID: a universally unique identifier (random, version 4) and its text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random identifier (version 4, variant 10xx), from getrandom.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case; absent for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    // Upper-case, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" for a random one.
    std::string UUIDString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const UUID&) const = default;

private:
    Bytes bytes_;
};

}  // namespace ns
