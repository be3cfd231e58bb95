// ui::IndexPath: a section and a row (or item) of a table or collection view.
#pragma once

#include <compare>
#include <string>

namespace ui {

struct IndexPath {
    long section = 0;
    long row = 0;

    static IndexPath forRow(long row, long section) { return {section, row}; }
    static IndexPath forItem(long item, long section) { return {section, item}; }
    long item() const { return row; }

    auto operator<=>(const IndexPath&) const = default;
    std::string description() const {
        return "{" + std::to_string(section) + ", " + std::to_string(row) + "}";
    }
};

}  // namespace ui
