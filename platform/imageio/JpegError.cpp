/*
 * Installs an error manager whose fatal exit formats libjpeg's message into the manager and jumps
 * back to the decoder's setjmp.
 */
#include "platform/imageio/JpegError.h"

namespace img::codec {

namespace {

// Never returns into libjpeg. The message is kept in err->reason before the longjmp unwinds.
[[noreturn]] void jumpBack(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->reason);
    std::longjmp(err->jump, 1);
}

}  // namespace

void useJpegErrors(jpeg_decompress_struct& cinfo, JpegErrorManager& err,
                   void (*onMessage)(j_common_ptr, int)) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jumpBack;
    err.base.emit_message = onMessage;
}

}  // namespace img::codec
