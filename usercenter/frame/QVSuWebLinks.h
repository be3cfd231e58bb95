// What the user centre hands to the system opener: web addresses and the links of applications the
// SDK knows (the box application, the wallets); anything else is logged and dropped.
#pragma once

#include "platform/network/URL.h"

namespace QVSuWebLinks {

// Answers whether the address was handed over.
bool openOutside(const ns::URL& url);
// Opens the box's web address of the last login (nothing when none is known).
bool openBox();

}  // namespace QVSuWebLinks
