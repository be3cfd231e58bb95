// What a store left on disk: the names of the files in a folder, for comparing with what a test expects.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

// Sorted, so that a comparison does not depend on the order the file system lists them in.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testkit
