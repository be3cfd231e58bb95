// DemoBundle: whether the bundle folder kxgame runs with (KX_BUNDLE, else the source tree's
// resources) holds what the shell, the aggregator, the channel SDK and the game page read.
#pragma once

#include <string>

namespace DemoBundle {

// Why the run cannot start with the bundle ("" when it can): a missing or empty folder, a missing
// file, unusable settings.
std::string problem();

}  // namespace DemoBundle
