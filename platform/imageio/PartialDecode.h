// img::decodePartialImage: the first picture of PNG or JPEG data that is still arriving, for
// progressive display: the PNG rows (or interlace passes) received so far over a transparent
// canvas, or the scans of a (progressive) JPEG received so far.
#pragma once

#include <optional>

#include "platform/imageio/ImageSource.h"

namespace img {

// None when the data is not PNG or JPEG, its header has not arrived yet, or the picture is beyond the
// pixel budget.
std::optional<ImageSource::Frame> decodePartialImage(const ns::Data& data);

}  // namespace img
