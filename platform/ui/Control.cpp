/*
 * Keeps a control's three state flags and its list of target-actions. Each setter calls
 * stateChanged only on a real change, and state() folds the flags into the platform's bit mask. An
 * entry pairs an action with an event mask. removeTarget clears bits and drops entries left with
 * none, and sending runs over a snapshot so an action may add or remove entries. Only a touchDown
 * that passes the enabled, hidden and interaction checks sets tracking_, which touchUp needs.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace ui {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateChanged();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateChanged();
}

unsigned Control::state() const {
    // Example: highlighted and disabled gives 1 | 2 = 3; a normal enabled control gives 0.
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::addEntry(std::weak_ptr<void> target, const void* identity, Action action, unsigned events) {
    entries_.push_back({std::move(target), identity, identity != nullptr, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    for (Entry& e : entries_)
        if (!target || e.identity == target) e.events &= ~events;
    std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (const Entry& e : entries_)
        if (!e.weakTarget || !e.target.expired()) all |= e.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // If the control is owned by a shared_ptr, this strong reference keeps it alive while an
    // action drops its last other owner.
    auto keep = weak_from_this().lock();
    // Iterates a copy, so actions that add or remove entries do not invalidate the loop.
    for (const Entry& e : std::vector(entries_))
        if ((e.events & events) && (!e.weakTarget || !e.target.expired())) e.action(*this);
}

void Control::touchDown() {
    if (!enabled_ || isHidden() || !userInteractionEnabled) return;
    tracking_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchUp(bool inside) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

}  // namespace ui
