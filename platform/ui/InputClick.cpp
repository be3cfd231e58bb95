/*
 * Counts input clicks in an atomic counter that tests read back.
 */
#include "platform/ui/InputClick.h"

#include <atomic>

namespace ui {
namespace {

std::atomic<std::size_t> clicks{0};

}  // namespace

void playInputClick() {
    ++clicks;
}

std::size_t inputClickCount() {
    return clicks.load();
}

}  // namespace ui
