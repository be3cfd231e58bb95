#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "http/SDPMultipartFormData.h"
#include "http/SDPURLRequestSerialization.h"
#include "platform/foundation/Json.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/FileManager.h"
#include "testkit/MainLoop.h"

namespace {

// Reads the whole body in reads of at most `chunk` bytes.
std::string readAll(ns::InputStream& stream, std::size_t chunk = 4096) {
    stream.open();
    std::string out;
    std::vector<std::uint8_t> buffer(chunk);
    for (int guard = 0; guard < 1000000; ++guard) {
        long n = stream.read(buffer.data(), buffer.size());
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    stream.close();
    return out;
}

std::string bodyOf(const ns::URLRequest& request, std::size_t chunk = 4096) {
    auto stream = request.HTTPBodyStream();
    return stream ? readAll(*stream, chunk) : std::string("(no stream)");
}

std::string boundaryOf(const ns::URLRequest& request) {
    std::string type = request.valueForHTTPHeaderField("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : std::string();
}

std::string tempFile(const std::string& name, const std::string& contents) {
    std::string path = std::string(std::getenv("KX_HOME")) + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

ns::URLRequest multipart(const ns::Value& parameters, const std::function<void(SDPMultipartFormData&)>& block,
                         std::optional<ns::Error>* error = nullptr) {
    auto request = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://h/upload", parameters, block, error);
    return request ? *request : ns::URLRequest();
}

}  // namespace

TEST(SDPMultipartFormData, NoPartsLeaveTheRequestAsItWas) {
    SDPStreamingMultipartFormData form(ns::URLRequest(ns::URL::URLWithString("http://h/upload")),
                                       ns::StringEncoding::UTF8);
    ns::URLRequest request = form.requestByFinalizingMultipartFormData();
    EXPECT_EQ(request.URL()->absoluteString(), "http://h/upload");
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(SDPMultipartFormData, OneFormPartEncodesExactly) {
    ns::URLRequest request = multipart(ns::Value::dictionary({{"f", "1"}}), nullptr);
    const std::string b = boundaryOf(request);
    ASSERT_EQ(b.size(), std::string("SDPBoundary+").size() + 16) << b;
    EXPECT_TRUE(b.starts_with("SDPBoundary+"));
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 12), std::string::npos);

    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n1\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyOf(request), expected);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
    // The body comes out the same through the smallest reads.
    auto again = std::dynamic_pointer_cast<SDPMultipartBodyStream>(request.HTTPBodyStream())->copy();
    EXPECT_EQ(readAll(*again, 1), expected);
}

TEST(SDPMultipartFormData, PartsFromDataFilesAndStreams) {
    std::string path = tempFile("photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    std::string notes = tempFile("notes.kxunknown", "abc");
    ns::URLRequest request = multipart(
        ns::Value::dictionary({{"n", ns::Value::null()},
                               {"a", ns::JSONSerialization::JSONObjectWithString(R"({"b":1,"c":[2]})")}}),
        [&](SDPMultipartFormData& form) {
            EXPECT_TRUE(form.appendPartWithFileURL(ns::URL::fileURLWithPath(path), "photo", nullptr));
            EXPECT_TRUE(form.appendPartWithFileURL(ns::URL::fileURLWithPath(notes), "notes", nullptr));
            EXPECT_TRUE(
                form.appendPartWithFileData(ns::dataFromString("raw"), "blob", "b.bin", "application/x-kx"));
            EXPECT_TRUE(form.appendPartWithInputStream(
                ns::InputStream::inputStreamWithData(ns::dataFromString("streamed")), "s", "s.txt", 8,
                "text/plain"));
        });
    const std::string b = boundaryOf(request);
    auto part = [&](bool first, const std::string& headers, const std::string& body) {
        return (first ? "--" + b + "\r\n" : "\r\n--" + b + "\r\n") + headers + "\r\n" + body;
    };
    const std::string expected =
        part(true, "Content-Disposition: form-data; name=\"a[b]\"\r\n", "1") +
        part(false, "Content-Disposition: form-data; name=\"a[c][]\"\r\n", "2") +
        part(false, "Content-Disposition: form-data; name=\"n\"\r\n", "") +
        part(false,
             "Content-Disposition: form-data; name=\"photo\"; filename=\"photo.png\"\r\nContent-Type: "
             "image/png\r\n",
             std::string("\x89PNG\r\n\x1a\n", 8) + "pixels") +
        part(false,
             "Content-Disposition: form-data; name=\"notes\"; filename=\"notes.kxunknown\"\r\nContent-Type: "
             "application/octet-stream\r\n",
             "abc") +
        part(false,
             "Content-Disposition: form-data; name=\"blob\"; filename=\"b.bin\"\r\nContent-Type: "
             "application/x-kx\r\n",
             "raw") +
        part(false,
             "Content-Disposition: form-data; name=\"s\"; filename=\"s.txt\"\r\nContent-Type: text/plain\r\n",
             "streamed") +
        "\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyOf(request, 7), expected);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=" + b);
}

TEST(SDPMultipartFormData, ACopyOfTheBodyStreamReadsTheSameBytesAgain) {
    std::string path = tempFile("a.txt", "file body");
    ns::URLRequest request = multipart(ns::Value::dictionary({{"k", "v"}}), [&](SDPMultipartFormData& form) {
        form.appendPartWithFileURL(ns::URL::fileURLWithPath(path), "file", nullptr);
    });
    auto stream = std::dynamic_pointer_cast<SDPMultipartBodyStream>(request.HTTPBodyStream());
    ASSERT_TRUE(stream);
    auto copy = stream->copy();
    const std::string first = readAll(*stream);
    EXPECT_EQ(readAll(*copy), first);
    EXPECT_EQ(std::to_string(first.size()), request.valueForHTTPHeaderField("Content-Length"));
}

TEST(SDPMultipartFormData, APacketSizeCapsEveryRead) {
    ns::URLRequest request =
        multipart(ns::Value::dictionary({{"k", "0123456789"}}),
                  [](SDPMultipartFormData& form) { form.throttleBandwidthWithPacketSize(5, 0.0001); });
    auto stream = request.HTTPBodyStream();
    stream->open();
    std::uint8_t buffer[64];
    std::string out;
    for (long n; (n = stream->read(buffer, sizeof buffer)) > 0;) {
        EXPECT_LE(n, 5);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(std::to_string(out.size()), request.valueForHTTPHeaderField("Content-Length"));
}

TEST(SDPMultipartFormData, FileURLsThatCannotBeSentAreRefused) {
    struct Case {
        ns::URL url;
        std::string reason;
    };
    const Case cases[] = {
        {*ns::URL::URLWithString("http://h/file.txt"), "Expected URL to be a file URL"},
        {ns::URL::fileURLWithPath(std::string(std::getenv("KX_HOME")) + "/missing.txt"),
         "File URL not reachable."},
    };
    for (const Case& c : cases) {
        SDPStreamingMultipartFormData form(ns::URLRequest(ns::URL::URLWithString("http://h/")),
                                           ns::StringEncoding::UTF8);
        std::optional<ns::Error> error;
        EXPECT_FALSE(form.appendPartWithFileURL(c.url, "f", &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
        EXPECT_EQ(error->code, -1000);
        EXPECT_EQ(error->localizedFailureReason(), c.reason);
        EXPECT_TRUE(form.bodyStream()->isEmpty());
    }
}

TEST(SDPMultipartFormData, QuotesAreEscapedAndLineBreaksRefused) {
    ns::URLRequest request = multipart(ns::Value(), [](SDPMultipartFormData& form) {
        form.appendPartWithFileData(ns::dataFromString("x"), "a\"b", "q\"uote.txt", "text/plain");
    });
    EXPECT_NE(bodyOf(request).find("name=\"a%22b\"; filename=\"q%22uote.txt\""), std::string::npos);

    for (const std::string bad : {"x\r\nX-Injected: 1", "x\ny"}) {
        std::optional<ns::Error> error;
        bool appended = true;
        auto refused = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
            "POST", "http://h/upload", ns::Value(),
            [&](SDPMultipartFormData& form) {
                appended = form.appendPartWithFormData(ns::dataFromString("v"), bad);
            },
            &error);
        EXPECT_FALSE(appended);
        EXPECT_FALSE(refused);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
    }
    // The file name and the type are header values too.
    const struct {
        const char* fileName;
        const char* mimeType;
    } fileParts[] = {{"a\r\nX-Injected: 1.txt", "text/plain"},
                     {"a.txt", "text/plain\r\nX-Injected: 1"},
                     {"a\rb.txt", "text/plain"},
                     {"a.txt", "text/\nplain"}};
    for (const auto& part : fileParts) {
        SCOPED_TRACE(std::string(part.fileName) + " " + part.mimeType);
        std::optional<ns::Error> error;
        bool appended = true;
        auto refused = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
            "POST", "http://h/upload", ns::Value(),
            [&](SDPMultipartFormData& form) {
                appended = form.appendPartWithFileData(ns::dataFromString("x"), "file", part.fileName,
                                                       part.mimeType);
            },
            &error);
        EXPECT_FALSE(appended);
        EXPECT_FALSE(refused);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
    }
    std::optional<ns::Error> error;
    EXPECT_FALSE(SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://h/upload", ns::Value::dictionary({{"bad\nname", "v"}}), nullptr, &error));
    EXPECT_TRUE(error);
}

// A name, file name, type or header that is no UTF-8, or that the builder's encoding cannot write,
// refuses its part: the request is not built rather than sent with a part missing its headers.
TEST(SDPMultipartFormData, TextTheEncodingCannotWriteIsRefused) {
    const std::string bad = "caf\xE9";
    using Append = std::function<bool(SDPMultipartFormData&)>;
    const std::pair<const char*, Append> cases[] = {
        {"name",
         [&](SDPMultipartFormData& f) { return f.appendPartWithFormData(ns::dataFromString("v"), bad); }},
        {"file name",
         [&](SDPMultipartFormData& f) {
             return f.appendPartWithFileData(ns::dataFromString("v"), "file", bad, "text/plain");
         }},
        {"type",
         [&](SDPMultipartFormData& f) {
             return f.appendPartWithFileData(ns::dataFromString("v"), "file", "a.txt", "text/" + bad);
         }},
        {"header",
         [&](SDPMultipartFormData& f) {
             f.appendPartWithHeaders({{"X-Note", bad}}, ns::dataFromString("v"));
             return true;
         }},
    };
    for (const auto& [what, append] : cases) {
        std::optional<ns::Error> error;
        bool appended = true;
        auto request = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
            "POST", "http://h/upload", ns::Value(),
            [&](SDPMultipartFormData& form) { appended = append(form); }, &error);
        EXPECT_FALSE(request) << what;
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request") << what;
        if (std::string(what) != "header") {
            EXPECT_FALSE(appended) << what;
        }
    }

    // Valid UTF-8 that an ASCII body cannot hold is refused too; ASCII text is written.
    auto request = ns::URLRequest::requestWithURL(*ns::URL::URLWithString("http://h/upload"));
    SDPStreamingMultipartFormData ascii(request, ns::StringEncoding::ASCII);
    EXPECT_FALSE(ascii.appendPartWithFormData(ns::dataFromString("v"), "名前"));
    EXPECT_TRUE(ascii.appendPartWithFormData(ns::dataFromString("v"), "name"));
}

// A stream that fails after its first bytes.
class FailingStream : public ns::InputStream {
public:
    void open() override { setStatus(ns::StreamStatusOpen); }
    void close() override { setStatus(ns::StreamStatusClosed); }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (served_) {
            setStatus(ns::StreamStatusError);
            return -1;
        }
        served_ = true;
        std::size_t n = std::min<std::size_t>(maxLength, 3);
        std::memcpy(buffer, "abc", n);
        return static_cast<long>(n);
    }
    bool hasBytesAvailable() const override { return streamStatus() == ns::StreamStatusOpen; }
    std::optional<ns::Error> streamError() const override {
        if (streamStatus() != ns::StreamStatusError) return std::nullopt;
        return ns::Error(ns::POSIXErrorDomain, EIO);
    }

private:
    bool served_ = false;
};

TEST(SDPMultipartFormData, AFailingPartStopsTheBodyInsteadOfLeavingAHole) {
    ns::URLRequest request = multipart(ns::Value(), [](SDPMultipartFormData& form) {
        form.appendPartWithInputStream(std::make_shared<FailingStream>(), "s", "s.bin", 100,
                                       "application/octet-stream");
        form.appendPartWithFormData(ns::dataFromString("after"), "next");
    });
    auto stream = request.HTTPBodyStream();
    stream->open();
    std::uint8_t buffer[4096];
    long n = 0;
    for (int i = 0; i < 100 && (n = stream->read(buffer, sizeof buffer)) > 0; ++i) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(stream->streamStatus(), ns::StreamStatusError);
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->code, EIO);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
}

TEST(SDPMultipartFormData, TheBodyCanBeWrittenToAFile) {
    ns::RunLoop::main();
    ns::URLRequest request = multipart(ns::Value::dictionary({{"k", "v"}}), [](SDPMultipartFormData& form) {
        form.appendPartWithFileData(ns::Data(5000, 'x'), "big", "big.bin", "application/octet-stream");
    });
    std::string path = std::string(std::getenv("KX_HOME")) + "/body.bin";
    auto expectedStream = std::dynamic_pointer_cast<SDPMultipartBodyStream>(request.HTTPBodyStream())->copy();
    const std::string expected = readAll(*expectedStream);

    bool done = false;
    std::optional<ns::Error> result = ns::Error("unset", 0);
    ns::URLRequest stripped = SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        request, ns::URL::fileURLWithPath(path), [&](std::optional<ns::Error> error) {
            result = error;
            done = true;
        });
    EXPECT_FALSE(stripped.HTTPBodyStream());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    EXPECT_FALSE(result);
    EXPECT_EQ(ns::stringFromData(*ns::dataWithContentsOfFile(path)), expected);

    // A file that cannot be made is an error, not a success.
    done = false;
    SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        multipart(ns::Value::dictionary({{"k", "v"}}), nullptr),
        ns::URL::fileURLWithPath(std::string(std::getenv("KX_HOME")) + "/no/such/folder/body.bin"),
        [&](std::optional<ns::Error> error) {
            result = error;
            done = true;
        });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    EXPECT_TRUE(result);
}

// A body stream without parts opens, reads nothing and copies; a form built without parts is no body.
TEST(SDPMultipartFormData, ABodyWithoutPartsReadsNothing) {
    SDPMultipartBodyStream empty(ns::StringEncoding::UTF8);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.contentLength(), 0u);
    EXPECT_EQ(readAll(empty), "");
    EXPECT_EQ(readAll(*empty.copy()), "");
    const ns::URLRequest request = multipart(ns::Value(), nullptr);
    EXPECT_EQ(request.URL()->absoluteString(), "http://h/upload");
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type").value_or("").starts_with("multipart/"));
}
