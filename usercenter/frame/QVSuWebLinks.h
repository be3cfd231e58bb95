// What the user centre's web pages may load in place and what they may hand to other applications.
#pragma once

#include "platform/network/URL.h"

namespace QVSuWebLinks {

// An http or https address: the only kind of page that loads inside the SDK.
bool isWebPage(const ns::URL& url);
// Hands the address to the system when it is a web page or a link of an application the SDK knows
// (the box application); anything else is logged and dropped. Answers whether it was handed over.
bool openOutside(const ns::URL& url);

}  // namespace QVSuWebLinks
