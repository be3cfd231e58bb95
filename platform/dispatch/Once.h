// dispatch::once: runs a block once per token, however many threads race to it.
#pragma once

#include <mutex>

namespace dispatch {

using OnceToken = std::once_flag;

template <class Block>
void once(OnceToken& token, Block&& block) {
    std::call_once(token, std::forward<Block>(block));
}

}  // namespace dispatch
