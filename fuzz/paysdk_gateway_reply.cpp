// libFuzzer target: the payment gateway's answers. The first byte picks the answer's zip type; the
// rest goes through the answer framing (both forms), the body's decryption and gunzip under a fixed
// session key, and the command grammar. Nothing may crash; a command is nil or a dictionary naming
// its command, and a download never leaves the App Store's https pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"

namespace {

void checkCommand(const ns::Value& command) {
    if (command.isNil()) return;
    if (!command.isDictionary() || !command["command"].isString()) __builtin_trap();
    if (command["command"].string() != "download") return;
    const auto url = ns::URL::URLWithString(command["url"].string());
    if (!url || !ns::equalsIgnoringASCIICase(url->scheme(), "https") ||
        !ns::equalsIgnoringASCIICase(url->host(), ZorPaySettings::storeHost()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Answers may carry a terminal id that is saved: keep it out of the user's own home.
    std::string home = (std::filesystem::temp_directory_path() / "kx-fuzz-XXXXXX").string();
    if (!mkdtemp(home.data())) std::abort();
    setenv("KX_HOME", home.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const auto processor = ZorPayProcessor::create();
    static const APTaskInfoData info = [] {
        APTaskInfoData fixed;
        const std::string_view key = "0123456789abcdefghijklmn";
        std::copy(key.begin(), key.end(), fixed.bytes.begin());
        return fixed;
    }();
    const int zipType = data[0] % 3;
    const ns::Data answer(data + 1, data + size);

    const ns::Value json = processor->processRepData(ns::Value(answer), zipType, info, true);
    (void)ZorPayProcessor::processDataWithJson(json);
    (void)processor->deCryptGzipData(answer, ZorPayProcessor::ZipTypeGzip, info, true);

    const std::string text(answer.begin(), answer.end());
    checkCommand(ZorPayProcessor::processJSCommand(text));
    checkCommand(ZorPayProcessor::analyseJSCommand(ns::Value(text)));
    return 0;
}
