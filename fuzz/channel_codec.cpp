// Channel server replies: the keyed gzip body codec and the plain gzipped JSON of the connection
// client.
#include "channel/net/DecodeGzipBase64.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const ns::Data body = kxfuzz::data(bytes, size);
    DecodeGzipBase64::decodingJSON(body);
    DecodeGzipBase64::cxr_decodingJSON(body);
    return 0;
}
