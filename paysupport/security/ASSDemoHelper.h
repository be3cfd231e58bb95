// ASSDemoHelper: where the security SDK hands its error texts to the error log.
#pragma once

#include <string>

class ASSDemoHelper {
public:
    static void presentStringOnDemo(const std::string&) {}
    static void presentStringOnDemo(const std::string&, const std::string&) {}
    // Appends the message to the error log.
    static void presentErrorOnDemo(const std::string& message);

    ASSDemoHelper() = delete;
};
