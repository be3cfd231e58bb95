// Lets a model declare a URL property (std::optional<ns::URL>, type @"NSURL"): the mapper turns
// strings into URLs for it and writes it back as its absolute string. Include it beside the model.
#pragma once

#include <optional>

#include "platform/network/URL.h"
#include "platform/runtime/Codec.h"

template <>
struct rt::Codec<std::optional<ns::URL>> {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &detail::platformClass("NSURL"); }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const std::optional<ns::URL>& v) {
        return v ? ns::Value(std::shared_ptr<ns::Object>(std::make_shared<ns::URL>(*v))) : ns::Value();
    }
    static bool set(std::optional<ns::URL>& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            slot.reset();
            return true;
        }
        auto url = v.objectAs<ns::URL>();
        if (!url) return detail::refuse(reason, v, "a URL");
        slot = *url;
        return true;
    }
};
