// AlertTool: the aggregator's alert helper, and the texts of the aggregator's numeric error codes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace ui {
class ViewController;
}

class AlertTool {
public:
    // An alert with one default button per title, presented (animated) on `controller`; the action
    // receives the index of the tapped title. Systems older than 8.0 show the legacy alert view,
    // whose buttons call nothing.
    static void showAlertArrayWith(const std::shared_ptr<ui::ViewController>& controller,
                                   const std::string& title, const std::string& message,
                                   std::function<void(long)> action,
                                   const std::vector<std::string>& buttonTitleArray);
    // The text for the integer "code" of the dictionary, or its "message" for a code without one.
    static std::string showAlertStringWihtCode(const ns::Dictionary& info);

    AlertTool() = delete;
};
