// The platform's type registry reduced to what the system asks of it: the preferred MIME type of a
// file extension.
#pragma once

#include <string>
#include <string_view>

namespace ns {

// Case-insensitive, with or without the leading dot; "application/octet-stream" when unknown.
std::string MIMETypeForPathExtension(std::string_view extension);

}  // namespace ns
