#include "platform/runtime/Associated.h"

#include <map>
#include <unordered_map>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace rt {

namespace {

struct Entry {
    std::weak_ptr<const void> owner;
    std::map<std::string, std::any, std::less<>> values;
};

struct Table {
    ns::Lock mutex;
    std::unordered_map<const void*, Entry> entries KX_GUARDED_BY(mutex);
    std::size_t sweepAt KX_GUARDED_BY(mutex) = 64;

    // The live entry of an owner; a stale entry (its owner gone, the address reused) is dropped first.
    Entry* find(const std::shared_ptr<const void>& owner) KX_REQUIRES(mutex) {
        auto it = entries.find(owner.get());
        if (it == entries.end()) return nullptr;
        const auto& known = it->second.owner;
        bool sameOwner = !known.owner_before(owner) && !owner.owner_before(known);
        if (!sameOwner) {
            entries.erase(it);
            return nullptr;
        }
        return &it->second;
    }

    void sweep() KX_REQUIRES(mutex) {
        if (entries.size() < sweepAt) return;
        std::erase_if(entries, [](const auto& e) { return e.second.owner.expired(); });
        sweepAt = std::max<std::size_t>(64, entries.size() * 2);
    }
};

Table& table() {
    static kx::NoDestructor<Table> t;  // never destroyed: owners may outlive static destruction
    return *t;
}

}  // namespace

void setAssociatedObject(const std::shared_ptr<const void>& owner, const std::string& key, std::any value) {
    if (!owner) return;
    Table& t = table();
    ns::Locker lock(t.mutex);
    Entry* entry = t.find(owner);
    if (!value.has_value()) {
        if (entry) entry->values.erase(key);
        return;
    }
    if (!entry) {
        t.sweep();
        entry = &t.entries[owner.get()];
        entry->owner = owner;
    }
    entry->values.insert_or_assign(key, std::move(value));
}

std::any associatedObject(const std::shared_ptr<const void>& owner, std::string_view key) {
    if (!owner) return {};
    Table& t = table();
    ns::Locker lock(t.mutex);
    Entry* entry = t.find(owner);
    if (!entry) return {};
    auto it = entry->values.find(key);
    return it == entry->values.end() ? std::any() : it->second;
}

void removeAssociatedObjects(const std::shared_ptr<const void>& owner) {
    if (!owner) return;
    Table& t = table();
    ns::Locker lock(t.mutex);
    if (t.find(owner)) t.entries.erase(owner.get());
}

}  // namespace rt
