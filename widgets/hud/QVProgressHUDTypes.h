// The progress HUDs' shared values: indicator modes, show/hide animations, backdrop styles, and the
// system facts that choose between code paths.
#pragma once

#include <cstdint>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Value.h"

enum QVProgressHUDMode : std::int64_t {
    QVProgressHUDModeIndeterminate = 0,
    QVProgressHUDModeDeterminate = 1,
    QVProgressHUDModeDeterminateHorizontalBar = 2,
    QVProgressHUDModeAnnularDeterminate = 3,
    QVProgressHUDModeCustomView = 4,
    QVProgressHUDModeText = 5,
};

enum QVProgressHUDAnimation : std::int64_t {
    QVProgressHUDAnimationFade = 0,
    QVProgressHUDAnimationZoom = 1,
    QVProgressHUDAnimationZoomOut = 2,
    QVProgressHUDAnimationZoomIn = 3,
};

enum QVProgressHUDBackgroundStyle : std::int64_t {
    QVProgressHUDBackgroundStyleSolidColor = 0,
    QVProgressHUDBackgroundStyleBlur = 1,
};

namespace hud_system {

// System version 13 and later: the label colour, the material blur styles and the large spinner.
inline bool hasVersion13() {
    return ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= 13;
}

// The CoreFoundation version number that the older HUD's paths are chosen by (847.2 is system 7,
// 1129.15 is system 8).
inline double coreFoundationVersion() {
    return dev::DeviceProfile::current().coreFoundationVersionNumber;
}
inline constexpr double kCFVersion7 = 847.2;
inline constexpr double kCFVersion8 = 1129.15;

}  // namespace hud_system
