// Runs one of gdk-pixbuf's loaders over a whole file, holding the size the loader announces to a
// pixel budget before it allocates the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imageio/ImageSource.h"

namespace img::codec {

std::uint32_t le32(const std::uint8_t* p);
std::uint16_t le16(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
std::uint16_t be16(const std::uint8_t* p);

// The loader named `type` ("bmp", "ico", "icns") over `data`. When its "size-prepared" signal
// announces a size beyond `budget`, the loader is told to stop (a size of 0 x 0) and the file is
// refused with the budget's reason. The decoded image as a frame, or false with the reason.
bool loadWithPixbuf(const char* type, const ns::Data& data, const PixelBudget& budget,
                    ImageSource::Frame& frame, std::string& error);

// The image written by gdk-pixbuf's saver named `type` ("bmp", "ico"); none, with the library's
// reason logged, when it refuses.
std::optional<ns::Data> saveWithPixbuf(const cg::Image& image, const char* type);

}  // namespace img::codec
