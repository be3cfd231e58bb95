// Certificate chains refused for a host (by the evaluation, a delegate or a policy): a connection that
// presented one is never used again, even by a load that accepted it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/runloop/Lock.h"

namespace ns::detail {

class RefusedChains {
public:
    // The process's list.
    static RefusedChains& shared();

    void add(const std::string& chain) KX_EXCLUDES(lock_);
    [[nodiscard]] bool contains(const std::string& chain) const KX_EXCLUDES(lock_);
    // Grows with every new refusal, so a holder of connections knows when to look again.
    [[nodiscard]] std::uint64_t generation() const KX_EXCLUDES(lock_);

private:
    mutable Lock lock_;
    std::set<std::string> chains_ KX_GUARDED_BY(lock_);
    std::uint64_t generation_ KX_GUARDED_BY(lock_) = 0;
};

}  // namespace ns::detail
