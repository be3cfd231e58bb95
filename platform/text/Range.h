// ns::Range: a run of UTF-16 code units, the unit in which the platform measures and cuts text; and
// the three-way answer of its comparisons.
#pragma once

#include <climits>
#include <cstddef>

namespace ns {

// "Not found" as the platform spells it: the largest signed long.
inline constexpr std::size_t NotFound = static_cast<std::size_t>(LONG_MAX);

struct Range {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool contains(std::size_t index) const { return index >= location && index < end(); }
    bool found() const { return location != NotFound; }
    static Range notFound() { return Range{NotFound, 0}; }

    bool operator==(const Range&) const = default;
};

enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

}  // namespace ns
