// KxLog: the shell's switchable logger. It is off from launch, so the facade's lines stay silent
// unless something turns it on for a message.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class KxLog {
public:
    static bool getLog();
    static void setLog(bool on);
    static void setTag(std::string tag);

    // With the current tag and no error.
    static void e(const std::string& message);
    // With the current tag.
    static void e_err(const std::optional<std::string>& message, const std::optional<ns::Error>& error);
    // With no error.
    static void e_str(const std::string& tag, const std::string& message);
    // Nothing while the switch is off. Otherwise one "<tag>: <message>" line when there is a message,
    // and the framed block of the error's code and texts when there is an error.
    static void e_str_err(const std::string& tag, const std::optional<std::string>& message,
                          const std::optional<ns::Error>& error);

    KxLog() = delete;
};
