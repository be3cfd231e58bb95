/*
 * Lets the main run loop wait on GLib's default main context. GLibEvents serves the
 * ForeignEventLoop hooks by running GLib iterations by hand, bounding each wait by the run loop's
 * deadline. serveGLibMainContext makes one instance and attaches it once.
 */
#include "platform/runloop/GLibMainContext.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace ns {

namespace {

// The main thread owns the default context from the first attach to the end of the process.
class GLibEvents : public ForeignEventLoop {
public:
    // Acquiring makes this thread the context's owner, which GLib requires before this thread
    // iterates or dispatches it.
    GLibEvents() : context_(g_main_context_default()) { g_main_context_acquire(context_); }

    bool dispatchReady() override { return g_main_context_iteration(context_, FALSE); }

    bool waitAndDispatch(std::chrono::steady_clock::time_point until) override {
        using namespace std::chrono;
        gint priority = 0;
        g_main_context_prepare(context_, &priority);
        gint timeout = -1;
        gint count;
        // query answers how many descriptors it wants; while that exceeds fds_, the buffer grows
        // and the query repeats.
        while ((count = g_main_context_query(context_, priority, &timeout, fds_.data(),
                                             static_cast<gint>(fds_.size()))) >
               static_cast<gint>(fds_.size()))
            fds_.resize(static_cast<std::size_t>(count));
        // The +1 rounds up so the poll does not return just before the deadline, and the result is
        // held to 0..1 hour. E.g. 2.5 ms left gives 3, and 5 ms past gives 0.
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count() + 1;
        const gint ours = static_cast<gint>(std::clamp<long long>(left, 0, 3'600'000));
        // GLib's -1 means it sets no limit of its own.
        timeout = timeout < 0 ? ours : std::min(timeout, ours);
        g_poll(fds_.data(), static_cast<guint>(count), timeout);
        if (!g_main_context_check(context_, priority, fds_.data(), count)) return false;
        g_main_context_dispatch(context_);
        return true;
    }

    void wake() override { g_main_context_wakeup(context_); }

private:
    GMainContext* context_;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(16);
};

}  // namespace

void serveGLibMainContext() {
    static GLibEvents* events = [] {
        auto* made = new GLibEvents;  // lives as long as the process: other threads may wake it
        RunLoop::attachForeignEventLoop(made);
        return made;
    }();
    (void)events;
}

}  // namespace ns
