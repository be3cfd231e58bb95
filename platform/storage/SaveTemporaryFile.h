// The temporary files through which the stores replace their files whole. Each takes a name of the
// stores' own beside its file and is held with flock until it is renamed, so that removing the
// leftovers of killed saves takes only files a store made, and never one a save is still writing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace ns {

// Replaces `file` with `bytes`, given `mode`, through a new temporary beside it
// (".<file's name>.kx-save-" and six letters or digits) whose data reaches the disk before it is
// renamed over the old file; the rename then reaches it too. Answers why it could not: the old file
// then stands as it was, and the temporary is gone.
std::error_code replaceThroughSaveTemporary(const std::string& file, std::string_view bytes, mode_t mode);

// Removes the temporaries that saves of `file` left beside it when killed before their rename:
// regular files of that name, of this user, with no other link, that no one holds locked (flock,
// fcntl or open-file-description locks). Nothing else there is touched. Logs and answers how many went.
std::size_t removeKilledSavesTemporaries(const std::string& file);

}  // namespace ns
