// The web-resource cache's enciphered files ("KX_XXTEA" + XXTEA block), as a damaged or planted
// cache file would present them.
#include "app/rescache/XXTEATool.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const ns::Data data = kxfuzz::data(bytes, size);
    XXTEATool::decryptData(data, "fuzz resource key");
    // With the magic in front, the rest is read as the block.
    ns::Data marked = ns::dataFromString("KX_XXTEA");
    marked.insert(marked.end(), data.begin(), data.end());
    XXTEATool::decryptData(marked, "fuzz resource key");
    return 0;
}
