// Finding the controls the roads tap by what a player reads on them.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"

namespace democontrols {

// The first button under `root` whose title is `title` (null when none).
inline std::shared_ptr<ui::Button> buttonTitled(const std::shared_ptr<ui::View>& root,
                                                const std::string& title) {
    for (const auto& button : ui::driver::findViews<ui::Button>(root))
        if (button->currentTitle() == title) return button;
    return nullptr;
}

}  // namespace democontrols
