// img::decodePartialImage: the first picture of PNG or JPEG data that is still arriving, for
// progressive display: the PNG rows (or interlace passes) received so far over a transparent
// canvas, or the scans of a (progressive) JPEG received so far.
#pragma once

#include <optional>

#include "platform/imageio/ImageSource.h"

namespace img {

// Pictures larger than this many pixels are not decoded partially.
inline constexpr std::uint64_t kPartialPixelLimit = 64ull * 1024 * 1024;

// None when the data is not PNG or JPEG, or its header has not arrived yet.
std::optional<ImageSource::Frame> decodePartialImage(const ns::Data& data);

}  // namespace img
