/*
 * Tracks the one process-wide first responder through a weak pointer, and passes touches up the
 * responder chain. Becoming first responder makes the previous holder resign first, and either
 * side can refuse. forceResign clears the slot without asking.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/View.h"

namespace ui {

namespace {
std::weak_ptr<Responder>& current() {
    // Weak, so being first responder never keeps an object alive; once it is destroyed,
    // firstResponder answers none.
    static std::weak_ptr<Responder> first;
    return first;
}
}  // namespace

Point Touch::locationInView(const View* v) const {
    // With no view the window location comes back unchanged.
    return v ? v->convertPointFromWindow(windowLocation) : windowLocation;
}

Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromWindow(previousWindowLocation) : previousWindowLocation;
}

Responder::~Responder() = default;

std::shared_ptr<Responder> Responder::firstResponder() {
    return current().lock();
}

bool Responder::isFirstResponder() const {
    return current().lock().get() == this;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto previous = current().lock())
        if (!previous->resignFirstResponder()) return false;
    // The slot is set before the hook runs, so the hook already sees isFirstResponder() as true.
    // weak_from_this only refers to this object when it is owned by a shared_ptr.
    current() = weak_from_this();
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    // Cleared before the hook, so the hook sees the resignation as done.
    current().reset();
    didResignFirstResponder();
    return true;
}

void Responder::forceResign() {
    auto previous = current().lock();
    current().reset();
    // canResignFirstResponder is not asked; the hook still runs for the responder that lost the
    // status.
    if (previous) previous->didResignFirstResponder();
}

void Responder::touchesBegan(const std::vector<Touch>& t) {
    if (auto next = nextResponder()) next->touchesBegan(t);
}
void Responder::touchesMoved(const std::vector<Touch>& t) {
    if (auto next = nextResponder()) next->touchesMoved(t);
}
void Responder::touchesEnded(const std::vector<Touch>& t) {
    if (auto next = nextResponder()) next->touchesEnded(t);
}
void Responder::touchesCancelled(const std::vector<Touch>& t) {
    if (auto next = nextResponder()) next->touchesCancelled(t);
}

}  // namespace ui
