// ui::Control: a view with states (enabled, selected, highlighted) and target-actions per control
// event; the base of buttons, switches, page controls and text fields. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// Control events, as the platform's bits.
enum : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventPrimaryActionTriggered = 1 << 13,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEditingEvents = 0x000F0000,
    ControlEventAllEvents = 0xFFFFFFFF,
};

// Control states, as the platform's bits (combinations index per-state values).
enum : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

enum class ControlContentHorizontalAlignment { Center = 0, Left, Right, Fill, Leading, Trailing };
enum class ControlContentVerticalAlignment { Center = 0, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    ControlContentHorizontalAlignment contentHorizontalAlignment = ControlContentHorizontalAlignment::Center;
    ControlContentVerticalAlignment contentVerticalAlignment = ControlContentVerticalAlignment::Center;

    // A target-action. With a target, the target is held weakly (the platform does not retain it)
    // and is the identity that removeTarget matches.
    void addTarget(Action action, unsigned events) { addEntry({}, nullptr, std::move(action), events); }
    // The action may take the sender as any control kind (a button, a text field...): it runs
    // when the sender is of that kind.
    template <class T, class Sender>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Sender&), unsigned events) {
        static_assert(std::is_base_of_v<Control, Sender>, "the sender of a control action is a control");
        std::weak_ptr<T> weak = target;
        addEntry(
            weak, target.get(),
            [weak, method](Control& c) {
                auto* sender = dynamic_cast<Sender*>(&c);
                if (auto t = weak.lock(); t && sender) (t.get()->*method)(*sender);
            },
            events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned events) {
        std::weak_ptr<T> weak = target;
        addEntry(
            weak, target.get(),
            [weak, method](Control&) {
                if (auto t = weak.lock()) (t.get()->*method)();
            },
            events);
    }
    // Removes the target's entries for those events (a null target: every entry).
    void removeTarget(const void* target, unsigned events = ControlEventAllEvents);
    unsigned allControlEvents() const;
    std::size_t targetActionCount() const { return entries_.size(); }

    // Runs the actions registered for any of the events, in the order they were added.
    void sendActionsForControlEvents(unsigned events);

    // What a finger does: touch down highlights; lifting inside or outside sends the matching
    // event. Disabled or hidden controls take nothing.
    void touchDown();
    void touchUp(bool inside);

protected:
    virtual void stateChanged() {}

private:
    struct Entry {
        std::weak_ptr<void> target;
        const void* identity;
        bool weakTarget;
        Action action;
        unsigned events;
    };
    void addEntry(std::weak_ptr<void> target, const void* identity, Action action, unsigned events);

    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace ui
