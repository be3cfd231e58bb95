// Owners for the C library's handles (FILE, DIR): a unique_ptr whose deleter closes the handle, so that
// every return path lets go of it and none closes it by hand.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>

namespace kx {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Opens like fopen / opendir; empty when the call failed (errno says why).
[[nodiscard]] inline UniqueFile openFile(const char* path, const char* mode) {
    return UniqueFile(std::fopen(path, mode));
}
[[nodiscard]] inline UniqueDir openDir(const char* path) {
    return UniqueDir(::opendir(path));
}

}  // namespace kx
