#include "platform/network/internal/CookieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/base/UniqueHandle.h"
#include "platform/foundation/Log.h"
#include "platform/network/internal/HookList.h"

namespace ns::detail {

namespace {

namespace fs = std::filesystem;

HookList<CookieFileWriteHook>& writeHooks() {
    static kx::NoDestructor<HookList<CookieFileWriteHook>> hooks;
    return *hooks;
}

// Moves `file` to "<file>.unread.<n>", n one past the highest there, and removes all but the newest
// kCookieFilesKeptAside of them. Answers the new name; nothing when the file could not be moved.
std::optional<std::string> setAside(const fs::path& file, std::error_code& ec) {
    const std::string prefix = file.filename().string() + ".unread.";
    std::vector<std::pair<unsigned long long, fs::path>> aside;  // (n, path), of earlier files
    std::error_code listing;
    for (fs::directory_iterator it(file.parent_path(), listing), end; !listing && it != end;
         it.increment(listing)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        unsigned long long n = 0;
        auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error == std::errc() && last == digits.data() + digits.size()) aside.emplace_back(n, it->path());
    }
    std::sort(aside.begin(), aside.end());
    const fs::path target =
        file.parent_path() / (prefix + std::to_string(aside.empty() ? 1 : aside.back().first + 1));
    fs::rename(file, target, ec);
    if (ec) return std::nullopt;
    // The one just moved and the newest before it stay.
    for (std::size_t i = 0; i + (kCookieFilesKeptAside - 1) < aside.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(aside[i].second, ignored);
    }
    return target.string();
}

}  // namespace

CookieFileText readCookieFile(const std::string& file, std::size_t maximumBytes) {
    CookieFileText out;
    // Without blocking: opening a FIFO to read would wait for a writer that may never come.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return out;
    kx::UniqueFile in(::fdopen(fd, "rb"));
    if (!in) {
        ::close(fd);
        return out;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) return out;
    const bool regular = S_ISREG(status.st_mode);
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(status.st_size, 0));
    if (regular && size <= maximumBytes) {
        std::string text(size, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in.get()));
        out.text = std::move(text);
        return out;
    }
    // Not what the store writes: kept aside for a person rather than lost, and not read.
    in.reset();
    std::error_code ec;
    const auto aside = setAside(file, ec);
    out.writable = aside.has_value();
    Log("HTTPCookieStorage: the cookie file " + file +
        (regular ? " holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(maximumBytes) + " its bounds allow"
                 : " is no regular file") +
        "; it was not read and the store starts empty" +
        (aside ? "; the file is now " + *aside
               : ", in memory only, since the file could not be moved aside (" + ec.message() + ")"));
    return out;
}

bool writeCookieFile(const std::string& file, std::string_view text) {
    writeHooks().call(file);
    const fs::path path(file);
    std::error_code ec;
    fs::create_directory(path.parent_path(), ec);  // its home's Library exists while the home does
    // A name of its own, made anew: whatever stands at a fixed name (a FIFO, a link) could stall or
    // redirect the write.
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    kx::UniqueFile out(::fdopen(fd, "wb"));
    if (!out) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written =
        std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() && std::fclose(out.release()) == 0;
    if (written) fs::rename(temporary, path, ec);
    if (!written || ec) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

ObserverToken addCookieFileWriteHook(CookieFileWriteHook hook) {
    return writeHooks().add(std::move(hook));
}

void removeCookieFileWriteHook(ObserverToken token) {
    writeHooks().remove(token);
}

}  // namespace ns::detail
