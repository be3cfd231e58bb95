// ns::LoadObserver: hears of every load the process runs, as it starts and as it ends, for tools that
// follow a whole process's traffic (kxgame --timing): those of the URL loading system (session tasks
// and connections alike) and those of the web engine (each page and resource a web view asks for).
// Observers run on the loading threads (the main thread for the engine's), outside every lock of the
// load.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/runloop/Observation.h"

namespace ns {

struct LoadEvent {
    enum class Kind { Started, Ended };
    Kind kind = Kind::Started;
    std::uint64_t load = 0;  // the same for a load's start and its end
    std::string method;
    std::string url;             // as asked at the start; where it ended after redirects
    long status = 0;             // an HTTP answer's status (at the end), else 0
    std::optional<Error> error;  // at the end, when the load failed
    bool web = false;            // a load of the web engine
};

ObserverToken addLoadObserver(std::function<void(const LoadEvent&)> observer);
void removeLoadObserver(ObserverToken token);

namespace detail {
LoadEvent loadEvent(LoadEvent::Kind kind, std::uint64_t load, std::string method, std::string url);
bool loadObserved();  // whether any observer listens
void notifyLoadObservers(const LoadEvent& event);
}  // namespace detail

}  // namespace ns
