// ui::Responder: the chain that touches and editing travel along, and the first responder. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;
class Window;

// One finger, as tests and the drivers send it: where it is in window coordinates and which view
// it began in.
struct Touch {
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };
    Phase phase = Phase::Began;
    Point windowLocation;
    Point previousWindowLocation;
    std::weak_ptr<View> view;
    std::weak_ptr<Window> window;
    int tapCount = 1;
    double timestamp = 0;

    // The location in a view's coordinates (window coordinates for none).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
};

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder();

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the first responder (the previous one resigns first); false when refused.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The process's first responder, if any.
    static std::shared_ptr<Responder> firstResponder();
    // Takes first-responder status away even from a responder that refuses to resign.
    static void forceResign();

    // Default: pass to the next responder.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);

    // The keyboard replacement a text input shows while first responder.
    virtual std::shared_ptr<View> inputView() const { return nullptr; }
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    virtual void reloadInputViews() { ++inputReloads_; }
    int inputViewReloads() const { return inputReloads_; }

    template <class T>
    std::shared_ptr<T> as() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

protected:
    // Hooks for text inputs: the first-responder change has happened.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    int inputReloads_ = 0;
};

}  // namespace ui
