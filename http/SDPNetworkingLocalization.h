// The library's user-visible texts: looked up in the main bundle's "SDPNetworking" strings table,
// with the English text as key and as fallback.
#pragma once

#include <string>
#include <string_view>

std::string SDPNetworkingLocalizedString(std::string_view english);
