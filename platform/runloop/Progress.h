// ns::Progress: the progress of a piece of work (unit counts, fraction) with cancel, pause and resume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/Mutex.h"
#include "platform/runloop/Observation.h"

namespace ns {

// Changes are observable under "totalUnitCount", "completedUnitCount", "fractionCompleted",
// "cancelled" and "paused"; observers and handlers run on the changing thread.
class Progress : public ObservableObject, public std::enable_shared_from_this<Progress> {
public:
    static std::shared_ptr<Progress> progressWithTotalUnitCount(std::int64_t total);

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t total);  // negative: unknown
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t completed);
    // completed / total; 0 while the total is unknown or zero.
    double fractionCompleted() const;
    bool isIndeterminate() const;  // total or completed count unknown (negative)

    // The flags tell the user interface what it may offer; cancel() and pause() work either way.
    bool isCancellable() const;
    void setCancellable(bool cancellable);
    bool isPausable() const;
    void setPausable(bool pausable);
    bool isCancelled() const;
    bool isPaused() const;

    // Each runs its handler; a cancellation handler set after the cancel runs at once.
    void cancel();
    void pause();
    void resume();
    void setCancellationHandler(std::function<void()> handler);
    void setPausingHandler(std::function<void()> handler);
    void setResumingHandler(std::function<void()> handler);

    Value valueForKey(std::string_view keyPath) const override;

protected:
    std::shared_ptr<const void> keepAliveWhileNotifying() const override { return weak_from_this().lock(); }

private:
    void setCounts(std::int64_t total, std::int64_t completed);
    double fractionLocked() const KX_REQUIRES(mutex_);

    mutable ns::Lock mutex_;
    std::int64_t total_ KX_GUARDED_BY(mutex_) = 0;
    std::int64_t completed_ KX_GUARDED_BY(mutex_) = 0;
    bool cancellable_ KX_GUARDED_BY(mutex_) = true;
    bool pausable_ KX_GUARDED_BY(mutex_) = false;
    bool cancelled_ KX_GUARDED_BY(mutex_) = false;
    bool paused_ KX_GUARDED_BY(mutex_) = false;
    std::function<void()> cancellationHandler_ KX_GUARDED_BY(mutex_);
    std::function<void()> pausingHandler_ KX_GUARDED_BY(mutex_);
    std::function<void()> resumingHandler_ KX_GUARDED_BY(mutex_);
};

}  // namespace ns
