// ui::Pasteboard: the general pasteboard and named pasteboards, shared by every app of the device
// (kept in the device folder's Pasteboards/, one property list per pasteboard). A named pasteboard
// that is not persistent disappears when the process that created it has ended; a persistent one
// stays until it is removed. Each pasteboard holds items, each item data per type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace ui {

inline constexpr const char* PasteboardNameGeneral = "kx.pboard.general";
inline constexpr const char* PasteboardTypeUTF8PlainText = "public.utf8-plain-text";

class Pasteboard : public ns::Object {
public:
    static std::shared_ptr<Pasteboard> generalPasteboard();
    // The named pasteboard; when there is none, a new one (not persistent) if `create`, else
    // nullptr. An empty name answers nullptr.
    static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name, bool create);
    static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
    static void removePasteboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    bool isPersistent() const;
    void setPersistent(bool persistent);
    // Grows with every change of the contents.
    long changeCount() const;

    long numberOfItems() const;
    // Types of the first item, in name order.
    std::vector<std::string> pasteboardTypes() const;
    // The first item's data of that type.
    std::optional<ns::Data> dataForPasteboardType(const std::string& pasteboardType) const;
    // Replaces the contents with one item holding the data under the type.
    void setData(const ns::Data& data, const std::string& pasteboardType);
    // Replaces the contents with the items (type -> data each).
    void setItems(const std::vector<std::vector<std::pair<std::string, ns::Data>>>& items);

    // Text: the UTF-8 plain-text type of the first item / of every item.
    std::optional<std::string> string() const;
    void setString(const std::string& text);
    std::vector<std::string> strings() const;
    void setStrings(const std::vector<std::string>& texts);
    bool hasStrings() const;

    std::string description() const override { return "<Pasteboard " + name_ + ">"; }

    explicit Pasteboard(std::string name) : name_(std::move(name)) {}  // use the factories

private:
    ns::Value contents() const;
    std::string name_;
};

}  // namespace ui
