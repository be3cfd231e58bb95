#include "platform/text/Transliterate.h"

#include <unicode/translit.h>

#include <map>
#include <memory>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/text/IcuText.h"

namespace ns {

namespace {

// Building a transform loads rule data, so each is built once; transforms are not meant for use
// from several threads at a time, so each use holds the lock.
struct Cache {
    ns::Lock mutex;
    std::map<std::pair<std::string, bool>, std::unique_ptr<icu::Transliterator>> transforms
        KX_GUARDED_BY(mutex);
};

Cache& cache() {
    static kx::NoDestructor<Cache> c;
    return *c;
}

}  // namespace

std::optional<std::string> transliterate(std::string_view text, std::string_view transform, bool reverse) {
    Cache& c = cache();
    ns::Locker lock(c.mutex);
    auto key = std::make_pair(std::string(transform), reverse);
    auto it = c.transforms.find(key);
    if (it == c.transforms.end()) {
        ns::Locker build(icutext::buildMutex());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icutext::toIcu(transform), reverse ? UTRANS_REVERSE : UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !t) return std::nullopt;
        it = c.transforms.emplace(key, std::move(t)).first;
    }
    icu::UnicodeString s = icutext::toIcu(text);
    it->second->transliterate(s);
    return icutext::fromIcu(s);
}

}  // namespace ns
