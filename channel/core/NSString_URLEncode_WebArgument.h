// NSString(URLEncode).getWebViewURLArgument: the signed query of the channel's web pages, made from
// the session (so it lives beside ShareVale rather than with the other string utilities).
#pragma once

#include <optional>
#include <string>

namespace NSString_URLEncode {

// A value for the query of a web-page address: percent-encoded so that "&", "=", "+", "#" and the
// like cannot change the query's shape; nil gives "(null)", as a format would print it.
std::string queryValue(const std::optional<std::string>& text);

// "?gid=..&gameid=..&sid=..&username=..&logintime=..&sign=..&device=ios", signed with the web-page key
// of the bundle settings over the user name and the time; the values are percent-encoded. Empty
// (logged) when the settings lack the key.
std::string getWebViewURLArgument();

}  // namespace NSString_URLEncode
