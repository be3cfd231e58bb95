// The framed error block that the shell's loggers write: a frame line, an optional text, the
// error's code, description, failure reason and recovery suggestion, and the frame again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace ErrorBlock {

// Each inner line is `prefix`, a blank and the item; texts the error lacks print as "(null)", and
// a missing error prints code 0 and "(null)" texts.
void write(const std::string& frame, const std::string& prefix, const std::optional<std::string>& text,
           const std::optional<ns::Error>& error);

// The frame's run of 68 hyphens; a constant, so that a load failing while the process exits can
// still write its block.
inline constexpr std::string_view kRule =
    "--------------------------------------------------------------------";

}  // namespace ErrorBlock
