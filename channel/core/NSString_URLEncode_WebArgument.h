// NSString(URLEncode).getWebViewURLArgument: the signed query of the channel's web pages, made from
// the session (so it lives beside ShareVale rather than with the other string utilities).
#pragma once

#include <string>

namespace NSString_URLEncode {

// "?gid=..&gameid=..&sid=..&username=..&logintime=..&sign=..&device=ios", signed with the web-page key
// of the bundle settings over the user name and the time; the values are percent-encoded. Empty
// (logged) when the settings lack the key.
std::string getWebViewURLArgument();

}  // namespace NSString_URLEncode
