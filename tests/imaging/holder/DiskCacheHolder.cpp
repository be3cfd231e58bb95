// Opens a disk cache on a folder in a process of its own, for the suite's test of two processes on
// one folder. Writes "opened" or "refused" on standard output, then keeps the cache until its
// standard input ends. Argument: the folder.
#include <unistd.h>

#include <string>

#include "imaging/cache/QVDiskCache.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    auto cache = QVDiskCache::initWithPath(argv[1]);
    const std::string answer = cache ? "opened\n" : "refused\n";
    if (::write(STDOUT_FILENO, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        return 65;
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
