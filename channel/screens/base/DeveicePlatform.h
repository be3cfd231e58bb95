// DeveicePlatform: the marketing name of the device model from its machine identifier.
#pragma once

#include <string>
#include <string_view>

class DeveicePlatform {
public:
    // The name for the device's machine identifier (uname's machine field).
    static std::string platform();
    // The table itself: known identifiers give their model name, others come back unchanged.
    static std::string platformForMachine(std::string_view machine);
    DeveicePlatform() = delete;
};
