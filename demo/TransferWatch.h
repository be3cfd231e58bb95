// TransferWatch: every URL transfer the process starts while it lives, so kxgame can tell why a road
// ended otherwise than expected: a TLS failure, a refused or dropped connection, a time-out, or an
// HTTP error status, an answer over its client's bound, each named with the host it happened on.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/network/URLSession.h"

class TransferWatch {
public:
    TransferWatch();
    ~TransferWatch();
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // How many transfers have started so far (a mark for `problemsSince`).
    std::size_t started() const;
    // Whether every transfer started so far to `host` has ended (and at least one did).
    bool settled(const std::string& host) const;
    // Whether every transfer started so far has ended.
    bool allEnded() const;
    // What went wrong with the transfers started since the mark and ended by now, one line each:
    // "TLS failure on api.tolvek.example: <the platform's sentence>", "time-out on ...", ...
    std::vector<std::string> problemsSince(std::size_t mark) const;

    // The kind of trouble an error of the URL loading system names ("TLS failure", "time-out",
    // "connection failure", ...); empty for a cancelled transfer.
    static std::string kindOf(const ns::Error& error);

private:
    mutable std::mutex mutex_;
    // Held, so that a task's outcome can still be read after its session let it go. A connection's
    // failure takes a place of its own, without a task.
    std::vector<std::shared_ptr<ns::URLSessionTask>> tasks_;
    std::vector<std::string> hosts_;
    std::vector<std::optional<ns::Error>> connectionFailures_;
    ns::ObserverToken hook_;
    ns::ObserverToken connectionHook_;
};
