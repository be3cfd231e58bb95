// MMPTools: the payment SDK's screen, window, colour, image and JSON utilities.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

class MMPTools {
public:
    // The main screen's bounds in portrait: width the shorter side, height the longer.
    static ui::Rect screenRect();
    // The application's first window when it is shown and as large as the screen; else the key window.
    static std::shared_ptr<ui::Window> keyWindow();
    // "#RRGGBB" in either case; nil for any other length.
    static std::optional<ui::Color> colorWithHexStr(const std::optional<std::string>& text);
    // The text as a hexadecimal integer, over 255; 0 when nothing scans.
    static double floatWithHexStr(std::string_view text);
    static std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color, ui::Size size);
    // JSON text or bytes to an object, and a dictionary to JSON bytes; nil when they are not JSON.
    static ns::Value dictFromStr(const std::optional<std::string>& text);
    static ns::Value dictFromData(const ns::Value& data);
    static std::optional<ns::Data> dataFromDict(const ns::Value& dictionary);
    // Percent-encodes the UTF-8 text, escaping "!*'();:@&=+$,/?%#[]" as well.
    static std::string urlEncode(std::string_view text);

    MMPTools() = delete;
};
