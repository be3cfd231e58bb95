// Input to pages: a finger on a web view reaches its engine page as a touch screen's events on the
// engine's widget, in the widget's coordinates (the page's CSS pixels at zoom 1; the screen's scale
// lies below them, in the toolkit's window scale).
#include <gtk/gtk.h>

#include <cstdint>

#include "platform/runloop/Clock.h"
#include "platform/webkit/EnginePage.h"

namespace wk::detail {

namespace {

GdkEventType eventType(EnginePage::TouchPhase phase) {
    switch (phase) {
        case EnginePage::TouchPhase::Begin:
            return GDK_TOUCH_BEGIN;
        case EnginePage::TouchPhase::Move:
            return GDK_TOUCH_UPDATE;
        case EnginePage::TouchPhase::End:
            break;
    }
    return GDK_TOUCH_END;
}

}  // namespace

void EnginePage::touch(TouchPhase phase, double x, double y) {
    if (!view_) return;
    GtkWidget* widget = GTK_WIDGET(view_);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    GdkEvent* event = gdk_event_new(eventType(phase));
    GdkEventTouch& touch = event->touch;
    touch.window = GDK_WINDOW(g_object_ref(window));
    touch.send_event = TRUE;
    // Milliseconds by the platform's clock, as a display's wrapping counter: the engine tells a double
    // tap from two taps by them.
    touch.time = static_cast<guint32>(static_cast<std::uint64_t>(ns::Clock::now() * 1000));
    touch.x = touch.x_root = x;
    touch.y = touch.y_root = y;
    // One finger at a time: the same touch sequence for each (none would be a pointer's event).
    touch.sequence = static_cast<GdkEventSequence*>(GUINT_TO_POINTER(1));
    // The finger stands for the mouse too: the engine makes a mouse's events of its touches.
    touch.emulating_pointer = TRUE;
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

}  // namespace wk::detail
