/*
 * Holds the mapper's shared state and its class-level name lists. A recursive lock guards every
 * mapper entry point, and a generation counter lets cached mapping plans tell when any setup has
 * changed. Setup calls store a block's result on a class under a key, empty that key's totals
 * cache and bump the generation. Total calls join a class's hook answer with the lists stored on
 * the class and each superclass, and cache the result per key and class until the next setup. Both
 * class walks climb the superclass chain; one stops below the first platform class above the
 * starting class.
 */
#include "modelmap/NSObject_QVClass.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "modelmap/MapperState.h"
#include "modelmap/QVFoundation.h"
#include "platform/base/NoDestructor.h"

using namespace modelmap_detail;

namespace modelmap_detail {

// Recursive, so that mapper functions already holding it can call one another, such as a fill that
// reaches the totals.
ns::RecursiveLock& mapperLock() {
    static ns::RecursiveLock lock;
    return lock;
}

namespace {
// Read and bumped only under mapperLock; plans compare their saved value with it to know they are
// stale.
std::uint64_t generation KX_GUARDED_BY(mapperLock()) = 0;
}  // namespace

std::uint64_t mappingGeneration() {
    ns::Locker lock(mapperLock());
    return generation;
}

void forgetMappingPlans() {
    ns::Locker lock(mapperLock());
    // Any setup call invalidates every class's plan at once, not just the plan of the class that
    // changed.
    ++generation;
}

// Entries that are not strings never match, so a list holding numbers is ignored for those
// entries.
bool containsName(const ns::Array& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const ns::Value& n) { return n.isString() && n.string() == name; });
}

}  // namespace modelmap_detail

namespace NSObject_QVClass {

namespace {
// Totals per store key, then per class name.
std::map<std::string, std::unordered_map<const rt::Class*, ns::Array>, std::less<>>& totals()
    KX_REQUIRES(mapperLock()) {
    // Outer map by store key, inner map by class pointer; entries are never erased one by one,
    // only a whole key's map is cleared.
    static kx::NoDestructor<
        std::map<std::string, std::unordered_map<const rt::Class*, ns::Array>, std::less<>>>
        caches;
    return *caches;
}
}  // namespace

void mm_enumerateClasses(const rt::Class& cls, const ClassEnumeration& enumeration) {
    bool stop = false;
    for (const rt::Class* c = &cls; c && !stop; c = c->superclass()) {
        // The starting class is always visited, even when it is itself a platform class; only
        // ancestors stop the walk.
        if (c != &cls && QVFoundation::isClassFromFoundation(c)) break;
        enumeration(*c, stop);
    }
}

void mm_enumerateAllClasses(const rt::Class& cls, const ClassEnumeration& enumeration) {
    bool stop = false;
    for (const rt::Class* c = &cls; c && !stop; c = c->superclass()) enumeration(*c, stop);
}

void mm_setupBlockReturnValue(const rt::Class& cls, const std::function<ns::Value()>& block,
                              const std::string& key) {
    ns::Locker lock(mapperLock());
    if (block)
        cls.attach(key, std::make_shared<ns::Value>(block()));
    else
        cls.detach(key);
    // A subclass's total includes its superclasses' stored lists, so the whole key's cache is
    // cleared rather than this class's entry alone.
    totals()[key].clear();
    forgetMappingPlans();
}

void mm_setupAllowedPropertyNames(const rt::Class& cls, const NamesBlock& block) {
    mm_setupBlockReturnValue(cls, block, kAllowedPropertyNamesKey);
}
void mm_setupIgnoredPropertyNames(const rt::Class& cls, const NamesBlock& block) {
    mm_setupBlockReturnValue(cls, block, kIgnoredPropertyNamesKey);
}
void mm_setupAllowedCodingPropertyNames(const rt::Class& cls, const NamesBlock& block) {
    mm_setupBlockReturnValue(cls, block, kAllowedCodingPropertyNamesKey);
}
void mm_setupIgnoredCodingPropertyNames(const rt::Class& cls, const NamesBlock& block) {
    mm_setupBlockReturnValue(cls, block, kIgnoredCodingPropertyNamesKey);
}

ns::Array mm_totalObjectsWithSelector(const rt::Class& cls, std::string_view hook, const std::string& key) {
    ns::Locker lock(mapperLock());
    auto& cache = totals()[key];
    // Returns a copy of the cached array, so callers may keep it after the lock is released.
    if (auto it = cache.find(&cls); it != cache.end()) return it->second;
    ns::Array total;
    if (cls.respondsTo(hook)) {
        ns::Value names = cls.perform(hook);
        if (names.isArray()) total = names.array();
    }
    // Order is hook answer first, then stored lists from the class up to the root. For B deriving
    // from A, with B's hook giving ["x"], B storing ["z"] and A storing ["y"], the result is
    // ["x","z","y"]; duplicates are kept.
    mm_enumerateAllClasses(cls, [&](const rt::Class& c, bool&) {
        if (auto stored = c.attached<ns::Value>(key); stored && stored->isArray())
            total.insert(total.end(), stored->array().begin(), stored->array().end());
    });
    // Cached even when empty, so a class with no lists is not walked again.
    cache[&cls] = total;
    return total;
}

ns::Array mm_totalAllowedPropertyNames(const rt::Class& cls) {
    return mm_totalObjectsWithSelector(cls, "mm_allowedPropertyNames", kAllowedPropertyNamesKey);
}
ns::Array mm_totalIgnoredPropertyNames(const rt::Class& cls) {
    return mm_totalObjectsWithSelector(cls, "mm_ignoredPropertyNames", kIgnoredPropertyNamesKey);
}
ns::Array mm_totalAllowedCodingPropertyNames(const rt::Class& cls) {
    return mm_totalObjectsWithSelector(cls, "mm_allowedCodingPropertyNames", kAllowedCodingPropertyNamesKey);
}
ns::Array mm_totalIgnoredCodingPropertyNames(const rt::Class& cls) {
    return mm_totalObjectsWithSelector(cls, "mm_ignoredCodingPropertyNames", kIgnoredCodingPropertyNamesKey);
}

}  // namespace NSObject_QVClass
