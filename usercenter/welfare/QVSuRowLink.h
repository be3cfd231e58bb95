// Opening the page a server row links to ("openurl"): a web page is pushed as the user centre's web
// page; the box application's link goes to the system opener; anything else is logged and dropped.
#pragma once

#include <string>

#include "platform/ui/ViewController.h"

namespace QVSuRowLink {

// Answers whether the link was followed.
bool open(ui::ViewController& opener, const std::string& link);

}  // namespace QVSuRowLink
