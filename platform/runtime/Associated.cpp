#include "platform/runtime/Associated.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace rt {

namespace {

struct Entry {
    std::weak_ptr<const void> owner;
    std::map<std::string, std::any, std::less<>> values;
};

using Entries = std::unordered_map<const void*, Entry>;

// What a call takes out of the table: let go only after the table's lock, because a value's
// destructor may use the table itself (a value that reads or attaches others as it goes).
struct Released {
    std::vector<Entries::node_type> entries;
    std::any value;
};

struct Table {
    ns::Lock mutex;
    Entries entries KX_GUARDED_BY(mutex);
    std::size_t sweepAt KX_GUARDED_BY(mutex) = 64;

    // The live entry of an owner; a stale entry (its owner gone, the address reused) is dropped first.
    Entry* find(const std::shared_ptr<const void>& owner, Released& released) KX_REQUIRES(mutex) {
        auto it = entries.find(owner.get());
        if (it == entries.end()) return nullptr;
        const auto& known = it->second.owner;
        bool sameOwner = !known.owner_before(owner) && !owner.owner_before(known);
        if (!sameOwner) {
            released.entries.push_back(entries.extract(it));
            return nullptr;
        }
        return &it->second;
    }

    void sweep(Released& released) KX_REQUIRES(mutex) {
        if (entries.size() < sweepAt) return;
        for (auto it = entries.begin(); it != entries.end();) {
            auto next = std::next(it);
            if (it->second.owner.expired()) released.entries.push_back(entries.extract(it));
            it = next;
        }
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
    Released released;  // destroyed after the lock below
    Table& t = table();
    ns::Locker lock(t.mutex);
    Entry* entry = t.find(owner, released);
    if (!value.has_value()) {
        if (!entry) return;
        if (auto it = entry->values.find(key); it != entry->values.end()) {
            released.value.swap(it->second);
            entry->values.erase(it);
        }
        return;
    }
    if (!entry) {
        t.sweep(released);
        entry = &t.entries[owner.get()];
        entry->owner = owner;
    }
    std::any& slot = entry->values.try_emplace(key).first->second;
    released.value.swap(slot);  // the value replaced, if any
    slot = std::move(value);
}

std::any associatedObject(const std::shared_ptr<const void>& owner, std::string_view key) {
    if (!owner) return {};
    Released released;
    Table& t = table();
    ns::Locker lock(t.mutex);
    Entry* entry = t.find(owner, released);
    if (!entry) return {};
    auto it = entry->values.find(key);
    return it == entry->values.end() ? std::any() : it->second;
}

void removeAssociatedObjects(const std::shared_ptr<const void>& owner) {
    if (!owner) return;
    Released released;
    Table& t = table();
    ns::Locker lock(t.mutex);
    if (t.find(owner, released)) released.entries.push_back(t.entries.extract(owner.get()));
}

}  // namespace rt
