// BizContext: the "bizcontext" JSON that the SDK puts into order strings before they are paid: the
// SDK's app key, type and version, and the host application's identifier and version.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class BizContext {
public:
    // {"appkey", "ty", "sv", ["sc" for url payments], "an", "av"}.
    ns::Value getBizContextDict() const;
    // The dictionary as compact JSON text.
    std::string description() const;
    // The first "{...}" of the text parsed as a JSON object, laid over the SDK's dictionary (the
    // text's values win); nil when the text holds no such object.
    std::optional<std::string> getBizContextWithExBizContext(const std::string& text) const;

    static std::string getBizContext();
    // The order string with the SDK's bizcontext, merged into the order's own when it has one.
    static std::string appendBizContextIntoOrderStr(const std::string& order);
};
