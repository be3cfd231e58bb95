/*
 * Stores each pasteboard as one property-list file in the device folder, so every process sees the
 * same contents. Every read goes back to the file through contents(), and every write goes through
 * change(), which edits the file under its lock and recreates a pasteboard that has gone. Whether
 * a pasteboard counts as there is decided by exists(): persistent, or its creating process still
 * alive. Separately, one Pasteboard object per name is cached for the life of the process, so
 * lookups of the same name share a handle.
 */
#include "platform/ui/Pasteboard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/SharedPropertyListFile.h"

namespace ui {

namespace {

using ns::Array;
using ns::Dictionary;
using ns::Value;

// "Pasteboards/pb-<name>.plist", with every byte outside [A-Za-z0-9._-] written as %XX so that any
// name is one safe file name.
std::string fileFor(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // For example a space (0x20) becomes "%20", so "my board" is stored as
            // "pb-my%20board.plist".
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0f];
        }
    }
    return ns::DeviceDirectory() + "/Pasteboards/pb-" + encoded + ".plist";
}

bool processAlive(long long pid) {
    // Signal 0 only checks that the process exists; EPERM means it exists under another user.
    // Requiring pid > 0 keeps kill away from 0 and negative ids, which address process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A pasteboard is there when its file is, unless it was not persistent and its creator has ended.
bool exists(const Value& contents) {
    // Anything that is not a dictionary, such as what is read for a removed pasteboard, counts as
    // gone.
    if (!contents.isDictionary()) return false;
    return contents["persistent"].boolValue() || processAlive(contents["owner"].longLongValue());
}

Value newContents(bool persistent) {
    // The owner is this process, so a non-persistent pasteboard lives only as long as its creator.
    return Value::dictionary({{"persistent", persistent},
                              {"owner", static_cast<long long>(::getpid())},
                              {"changeCount", 0},
                              {"items", Value::array({})}});
}

// Changes a pasteboard's file under its lock; a gone pasteboard starts again empty.
void change(const std::string& name, const std::function<void(Dictionary&)>& edit) {
    ns::SharedPropertyListFile file(fileFor(name), 0600);
    ns::Error error;
    bool ok = file.update(
        [&](Value& contents) {
            // A gone pasteboard, including a non-persistent one whose creator ended, is replaced
            // by a fresh non-persistent one owned by this process before the edit runs.
            if (!exists(contents)) contents = newContents(false);
            edit(contents.mutableDictionary());
            return true;
        },
        &error);
    // A failed write is only logged; callers are not told.
    if (!ok) ns::Log("Pasteboard " + name + " could not be written: " + error.localizedDescription());
}

void replaceItems(const std::string& name, Array items) {
    change(name, [&](Dictionary& d) {
        d.set("items", Value(std::move(items)));
        // Items and count change in the same locked update, so a reader never sees new items with
        // the old count. A new pasteboard starts at 0, so its first setData leaves the count at 1.
        d.set("changeCount", d["changeCount"].longLongValue() + 1);
    });
}

struct Handles {
    ns::Lock mutex;
    std::map<std::string, std::shared_ptr<Pasteboard>> byName KX_GUARDED_BY(mutex);
};

// Never destroyed: background work may still ask for a pasteboard while the process exits.
Handles& handles() {
    static kx::NoDestructor<Handles> h;
    return *h;
}

std::shared_ptr<Pasteboard> handleFor(const std::string& name) {
    ns::Locker lock(handles().mutex);
    // operator[] makes an empty slot for a new name, which is then filled; every later call for
    // the name returns that same object.
    auto& slot = handles().byName[name];
    if (!slot) slot = std::make_shared<Pasteboard>(name);
    return slot;
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
    auto board = handleFor(PasteboardNameGeneral);
    // Only written when not already persistent, which avoids a file write on every call. A missing
    // file reads as not persistent, so the first call also creates it.
    if (!board->isPersistent()) board->setPersistent(true);
    return board;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
    if (name.empty()) return nullptr;
    if (create) {
        // Creating through change() keeps the contents of a pasteboard that is already there.
        change(name, [](Dictionary&) {});  // makes it when it is not there
    } else if (!exists(ns::SharedPropertyListFile(fileFor(name), 0600).read())) {
        return nullptr;
    }
    return handleFor(name);
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName() {
    return pasteboardWithName(ns::UUID().UUIDString(), true);
}

// The cached handle for the name stays, so a later lookup returns the same object, now backed by
// whatever file exists then.
void Pasteboard::removePasteboardWithName(const std::string& name) {
    if (name.empty()) return;
    ns::SharedPropertyListFile file(fileFor(name), 0600);
    // No error is passed in, so a failure here goes unreported.
    file.update([](Value& contents) {
        contents = Value();  // removes the file
        return true;
    });
}

Value Pasteboard::contents() const {
    // Read afresh on every call, so values written by other processes show at once; a gone
    // pasteboard answers an empty Value.
    Value contents = ns::SharedPropertyListFile(fileFor(name_), 0600).read();
    return exists(contents) ? contents : Value();
}

bool Pasteboard::isPersistent() const {
    return contents()["persistent"].boolValue();
}

void Pasteboard::setPersistent(bool persistent) {
    change(name_, [&](Dictionary& d) { d.set("persistent", persistent); });
}

long Pasteboard::changeCount() const {
    return contents()["changeCount"].integerValue();
}

long Pasteboard::numberOfItems() const {
    return static_cast<long>(contents()["items"].count());
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    // Only the first item's types are listed, sorted so the order does not depend on how the file
    // stores keys.
    std::vector<std::string> types = contents()["items"][0].dictionary().keys();
    std::sort(types.begin(), types.end());
    return types;
}

std::optional<ns::Data> Pasteboard::dataForPasteboardType(const std::string& pasteboardType) const {
    Value data = contents()["items"][0][pasteboardType];
    if (!data.isData()) return std::nullopt;
    return data.data();
}

void Pasteboard::setData(const ns::Data& data, const std::string& pasteboardType) {
    // One item holding one type, so any other items and types are dropped.
    replaceItems(name_, Array{Value::dictionary({{pasteboardType, data}})});
}

void Pasteboard::setItems(const std::vector<std::vector<std::pair<std::string, ns::Data>>>& items) {
    Array out;
    for (const auto& item : items) {
        Dictionary entry;
        for (const auto& [type, data] : item) entry.set(type, data);
        out.emplace_back(std::move(entry));
    }
    replaceItems(name_, std::move(out));
}

std::optional<std::string> Pasteboard::string() const {
    auto data = dataForPasteboardType(PasteboardTypeUTF8PlainText);
    if (!data) return std::nullopt;
    return ns::stringFromData(*data);
}

void Pasteboard::setString(const std::string& text) {
    setData(ns::dataFromString(text), PasteboardTypeUTF8PlainText);
}

std::vector<std::string> Pasteboard::strings() const {
    std::vector<std::string> out;
    // One read for the whole loop, so all strings come from the same contents.
    const Value current = contents();
    for (const Value& item : current["items"].array()) {
        const Value& text = item[PasteboardTypeUTF8PlainText];
        // Items without the text type are skipped, so the result can be shorter than
        // numberOfItems.
        if (text.isData()) out.push_back(ns::stringFromData(text.data()));
    }
    return out;
}

void Pasteboard::setStrings(const std::vector<std::string>& texts) {
    std::vector<std::vector<std::pair<std::string, ns::Data>>> items;
    // Each text becomes its own item.
    for (const auto& text : texts) items.push_back({{PasteboardTypeUTF8PlainText, ns::dataFromString(text)}});
    setItems(items);
}

bool Pasteboard::hasStrings() const {
    return !strings().empty();
}

}  // namespace ui
