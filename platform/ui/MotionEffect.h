// ui::MotionEffect and its kinds: how a view would follow the device's tilt. Headless, they are
// kept on the view for those who read them; nothing moves. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace ui {

class MotionEffect {
public:
    virtual ~MotionEffect() = default;
};

enum class InterpolatingMotionEffectType { TiltAlongHorizontalAxis = 0, TiltAlongVerticalAxis = 1 };

// Moves a key path of the view between two relative values as the device tilts along one axis.
class InterpolatingMotionEffect : public MotionEffect {
public:
    InterpolatingMotionEffect(std::string keyPath, InterpolatingMotionEffectType type)
        : keyPath(std::move(keyPath)), type(type) {}
    std::string keyPath;
    InterpolatingMotionEffectType type;
    ns::Value minimumRelativeValue, maximumRelativeValue;
};

class MotionEffectGroup : public MotionEffect {
public:
    std::vector<std::shared_ptr<MotionEffect>> motionEffects;
};

}  // namespace ui
