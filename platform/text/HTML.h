// Text for HTML documents that pages are made of.
#pragma once

#include <string>
#include <string_view>

namespace ns::str {

// The text with "&", "<", ">" and '"' as character references, for element text and quoted
// attribute values.
std::string escapingHTML(std::string_view text);

}  // namespace ns::str
