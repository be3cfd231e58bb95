// libjpeg's fatal errors as a jump back to the caller, with the library's message, instead of its exit.
#pragma once

#include <cstddef>
#include <cstdio>
// jpeglib needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>

namespace img::codec {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char reason[JMSG_LENGTH_MAX] = "";
    bool dataLost = false;  // a warning said pixels are missing
};

// Installs `err` on `cinfo` (before jpeg_create_*): fatal errors jump to err.jump with the reason
// kept, and `onMessage` sees the warnings and traces.
void useJpegErrors(jpeg_decompress_struct& cinfo, JpegErrorManager& err,
                   void (*onMessage)(j_common_ptr, int));

}  // namespace img::codec
