// Writes and overwrites values in a storage for ever, reporting each finished save with one byte on
// standard output, until the crash test kills it. Arguments: the storage folder and the first
// generation to write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/cache/QVKVStorage.h"
#include "tests/imaging/crashwriter/CrashValues.h"

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    auto kv = QVKVStorage::initWithPath(argv[1], QVKVStorageTypeMixed);
    if (!kv) return 65;
    std::uint64_t generation = std::strtoull(argv[2], nullptr, 10);
    for (;; ++generation) {
        const int index = static_cast<int>((generation * 5) % crash_values::kKeys);
        if (!kv->saveItemWithKey(crash_values::keyFor(index), crash_values::valueFor(index, generation),
                                 crash_values::filenameFor(index, generation),
                                 crash_values::extendedFor(index, generation))) {
            return 66;
        }
        const char done = '.';
        if (::write(STDOUT_FILENO, &done, 1) != 1) return 67;
    }
}
