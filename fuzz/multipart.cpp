// Multipart bodies built from outside text (field names, file names, types, values): the body is
// read whole, in odd-sized reads, whenever a request is built.
#include "fuzz/FuzzSupport.h"
#include "http/SDPMultipartFormData.h"
#include "http/SDPURLRequestSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    // Four texts separated by NUL: name, file name, type, value.
    std::string_view all = kxfuzz::text(bytes, size);
    std::string parts[4];
    for (auto& part : parts) {
        std::size_t end = all.find('\0');
        part = std::string(all.substr(0, end));
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    }
    const auto& [name, fileName, type, value] = parts;
    std::optional<ns::Error> error;
    auto request = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://upload.example/form", ns::Value::dictionary({{name, value}}),
        [&](SDPMultipartFormData& form) {
            form.appendPartWithFormData(ns::dataFromString(value), name);
            form.appendPartWithFileData(ns::dataFromString(value), name, fileName, type);
            form.appendPartWithHeaders({{name, value}}, ns::dataFromString(fileName));
        },
        &error);
    if (!request) return 0;
    if (auto stream = request->HTTPBodyStream()) {
        stream->open();
        std::uint8_t buffer[97];
        while (stream->read(buffer, sizeof buffer) > 0) {
        }
        stream->close();
    }
    return 0;
}
