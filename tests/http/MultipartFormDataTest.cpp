#include <gtest/gtest.h>

#include <atomic>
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
    // The stream is opened here, so callers pass an unopened stream and get it back closed.
    stream.open();
    std::string out;
    std::vector<std::uint8_t> buffer(chunk);
    // The guard caps the loop at a million reads, so a stream that never reports its end cannot
    // hang a test; with chunk 1 that is still enough for every body built here.
    for (int guard = 0; guard < 1000000; ++guard) {
        long n = stream.read(buffer.data(), buffer.size());
        // Zero (end) and -1 (error) both stop the loop alike, so a failed stream just yields a
        // short string; tests that need the error read the stream by hand.
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    stream.close();
    return out;
}

std::string bodyOf(const ns::URLRequest& request, std::size_t chunk = 4096) {
    auto stream = request.HTTPBodyStream();
    // A request without a body stream gives the text "(no stream)", which never equals a real
    // body, so the comparison fails visibly instead of dereferencing nothing.
    return stream ? readAll(*stream, chunk) : std::string("(no stream)");
}

std::string boundaryOf(const ns::URLRequest& request) {
    std::string type = request.valueForHTTPHeaderField("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    // A missing or non-multipart Content-Type gives an empty boundary; expected bodies built from
    // it then fail to match rather than crash.
    return type.starts_with(prefix) ? type.substr(prefix.size()) : std::string();
}

std::string tempFile(const std::string& name, const std::string& contents) {
    std::string path = std::string(std::getenv("KX_HOME")) + "/" + name;
    // Written in binary mode so CR and LF bytes in the contents reach the file exactly as given.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

ns::URLRequest multipart(const ns::Value& parameters, const std::function<void(SDPMultipartFormData&)>& block,
                         std::optional<ns::Error>* error = nullptr) {
    // The serializer fills `error` only when a pointer is passed; a refused request becomes a
    // default URLRequest so the tests can still call its accessors.
    auto request = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://h/upload", parameters, block, error);
    // Tests that must tell "refused" from "built" call the serializer directly instead of using
    // this helper.
    return request ? *request : ns::URLRequest();
}

}  // namespace

TEST(SDPMultipartFormData, NoPartsLeaveTheRequestAsItWas) {
    SDPStreamingMultipartFormData form(ns::URLRequest(ns::URL::URLWithString("http://h/upload")),
                                       ns::StringEncoding::UTF8);
    // With no part appended, finalizing returns the request untouched: no body stream,
    // Content-Type or Content-Length is added.
    ns::URLRequest request = form.requestByFinalizingMultipartFormData();
    EXPECT_EQ(request.URL()->absoluteString(), "http://h/upload");
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(SDPMultipartFormData, OneFormPartEncodesExactly) {
    ns::URLRequest request = multipart(ns::Value::dictionary({{"f", "1"}}), nullptr);
    const std::string b = boundaryOf(request);
    // The boundary is "SDPBoundary+" (12 characters) plus 16 uppercase hex digits, 28 characters
    // in all; the search below starts at index 12 so it checks only the hex suffix.
    ASSERT_EQ(b.size(), std::string("SDPBoundary+").size() + 16) << b;
    EXPECT_TRUE(b.starts_with("SDPBoundary+"));
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 12), std::string::npos);

    // Worked size: "--B\r\n" is 32 bytes, the Content-Disposition header line is 40, the blank
    // line adds 4, the value "1" adds 1, and "\r\n--B--\r\n" adds 36, so Content-Length must read
    // 113.
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n1\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyOf(request), expected);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
    // The body comes out the same through the smallest reads.
    auto again = std::dynamic_pointer_cast<SDPMultipartBodyStream>(request.HTTPBodyStream())->copy();
    EXPECT_EQ(readAll(*again, 1), expected);
}

TEST(SDPMultipartFormData, PartsFromDataFilesAndStreams) {
    // The file holds CR, LF and a high byte on purpose, so the test shows file contents are sent
    // unchanged.
    std::string path = tempFile("photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    // An extension with no known type must come out as application/octet-stream, as the expected
    // body below shows.
    std::string notes = tempFile("notes.kxunknown", "abc");
    // "n" is listed before "a", yet the expected body has the parameter parts in key order: a's
    // nested object becomes the names a[b] and a[c][], and the null value becomes a part with an
    // empty body. All parameter parts come before the parts the block appends.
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
    // Only the first part opens with "--B\r\n"; each later one opens with "\r\n--B\r\n", because
    // the CRLF that ends the previous body belongs to the next delimiter. Headers are followed by
    // one empty line, then the body.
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
    // Reads of 7 bytes straddle the headers, bodies and boundaries at odd offsets, and the
    // declared Content-Length must still match.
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
    // The copy is taken before the original is read, so reading the original to its end must not
    // drain the copy or its file part.
    auto copy = stream->copy();
    const std::string first = readAll(*stream);
    EXPECT_EQ(readAll(*copy), first);
    // Both reads produced the same bytes, so either one may be checked against the declared
    // length.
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
    // Reads continue until one returns 0 or less; the total must still equal Content-Length, so
    // capping the reads loses no bytes.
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
    // A non-file scheme and a file path that does not exist are each refused with code -1000 in
    // the request-serialization domain, and each case has its own failure reason.
    const Case cases[] = {
        {*ns::URL::URLWithString("http://h/file.txt"), "Expected URL to be a file URL"},
        {ns::URL::fileURLWithPath(std::string(std::getenv("KX_HOME")) + "/missing.txt"),
         "File URL not reachable."},
    };
    for (const Case& c : cases) {
        // A fresh form per case, so the body stream left empty below belongs to that case alone.
        SDPStreamingMultipartFormData form(ns::URLRequest(ns::URL::URLWithString("http://h/")),
                                           ns::StringEncoding::UTF8);
        std::optional<ns::Error> error;
        EXPECT_FALSE(form.appendPartWithFileURL(c.url, "f", &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
        EXPECT_EQ(error->code, -1000);
        EXPECT_EQ(error->localizedFailureReason(), c.reason);
        // A refused file URL appends nothing, not even the part's headers.
        EXPECT_TRUE(form.bodyStream()->isEmpty());
    }
}

TEST(SDPMultipartFormData, QuotesAreEscapedAndLineBreaksRefused) {
    ns::URLRequest request = multipart(ns::Value(), [](SDPMultipartFormData& form) {
        form.appendPartWithFileData(ns::dataFromString("x"), "a\"b", "q\"uote.txt", "text/plain");
    });
    // A double quote in a name or file name is written as %22, so it cannot end the quoted header
    // value early.
    EXPECT_NE(bodyOf(request).find("name=\"a%22b\"; filename=\"q%22uote.txt\""), std::string::npos);

    // Both CRLF and a bare LF in a form-data name are refused. The append returns false, the
    // serializer returns no request, and it reports an error.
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
        const char* name;
        const char* fileName;
        const char* mimeType;
    } fileParts[] = {{"file", "a\r\nX-Injected: 1.txt", "text/plain"},
                     {"file", "a.txt", "text/plain\r\nX-Injected: 1"},
                     {"file", "a\rb.txt", "text/plain"},
                     {"file", "a.txt", "text/\nplain"},
                     {"fi\r\nX-Injected: 1", "a.txt", "text/plain"}};
    for (const auto& part : fileParts) {
        // The trace prints the offending values, so a failure shows which field let the line break
        // through.
        SCOPED_TRACE(std::string(part.name) + " " + part.fileName + " " + part.mimeType);
        std::optional<ns::Error> error;
        bool appended = true;
        auto refused = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
            "POST", "http://h/upload", ns::Value(),
            [&](SDPMultipartFormData& form) {
                appended = form.appendPartWithFileData(ns::dataFromString("x"), part.name, part.fileName,
                                                       part.mimeType);
            },
            &error);
        EXPECT_FALSE(appended);
        EXPECT_FALSE(refused);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
    }
    std::optional<ns::Error> error;
    // Parameter keys become part names too, so a key with a line break refuses the request even
    // when there is no block.
    EXPECT_FALSE(SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://h/upload", ns::Value::dictionary({{"bad\nname", "v"}}), nullptr, &error));
    EXPECT_TRUE(error);
}

// A name, file name, type or header that is no UTF-8, or that the builder's encoding cannot write,
// refuses its part: the request is not built rather than sent with a part missing its headers.
TEST(SDPMultipartFormData, TextTheEncodingCannotWriteIsRefused) {
    // The test treats this string as text that is not valid UTF-8.
    const std::string bad = "caf\xE9";
    using Append = std::function<bool(SDPMultipartFormData&)>;
    const std::pair<const char*, Append> cases[] = {
        {"name",
         [&](SDPMultipartFormData& f) { return f.appendPartWithFormData(ns::dataFromString("v"), bad); }},
        {"file part's name",
         [&](SDPMultipartFormData& f) {
             return f.appendPartWithFileData(ns::dataFromString("v"), bad, "a.txt", "text/plain");
         }},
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
             // This append returns no result to check, so the lambda returns true and only the
             // request refusal and its error are checked for this case.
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
        // Every case but the header one must also see its own append report false.
        if (std::string(what) != "header") {
            EXPECT_FALSE(appended) << what;
        }
    }

    // Valid UTF-8 that an ASCII body cannot hold is refused too; ASCII text is written.
    auto request = ns::URLRequest::requestWithURL(*ns::URL::URLWithString("http://h/upload"));
    // This builder writes ASCII, so a name that is valid UTF-8 but not ASCII is refused, while a
    // plain ASCII name is accepted.
    SDPStreamingMultipartFormData ascii(request, ns::StringEncoding::ASCII);
    EXPECT_FALSE(ascii.appendPartWithFormData(ns::dataFromString("v"), "名前"));
    EXPECT_TRUE(ascii.appendPartWithFormData(ns::dataFromString("v"), "name"));
}

// A stream that fails after its first bytes, with `error`.
class FailingStream : public ns::InputStream {
public:
    // The error it reports defaults to POSIX EIO; the tests pass others to check that the body
    // reports whichever error the part gave.
    explicit FailingStream(ns::Error error = ns::Error(ns::POSIXErrorDomain, EIO))
        : error_(std::move(error)) {}
    void open() override { setStatus(ns::StreamStatusOpen); }
    void close() override { setStatus(ns::StreamStatusClosed); }
    // The first read hands over up to 3 bytes of "abc". Every later read sets the error status and
    // returns -1, so the part fails partway through its body.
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
    // It claims bytes only while open, so once it has failed it stops offering more.
    bool hasBytesAvailable() const override { return streamStatus() == ns::StreamStatusOpen; }
    // The error is reported only in the error status, as a caller that checks the status first
    // would expect.
    std::optional<ns::Error> streamError() const override {
        if (streamStatus() != ns::StreamStatusError) return std::nullopt;
        return error_;
    }

private:
    ns::Error error_;
    bool served_ = false;
};

// The body fails with the failing part's own error, whatever its domain.
TEST(SDPMultipartFormData, AFailingPartStopsTheBodyInsteadOfLeavingAHole) {
    // Two POSIX errors and one from a custom domain, to show the body hands on the part's own
    // error and not a fixed one.
    for (const ns::Error& failure :
         {ns::Error(ns::POSIXErrorDomain, EIO), ns::Error(ns::POSIXErrorDomain, ECONNRESET),
          ns::Error("kx.test.stream", 7)}) {
        SCOPED_TRACE(failure.domain + " " + std::to_string(failure.code));
        ns::URLRequest request = multipart(ns::Value(), [&](SDPMultipartFormData& form) {
            form.appendPartWithInputStream(std::make_shared<FailingStream>(failure), "s", "s.bin", 100,
                                           "application/octet-stream");
            // A later form part must not be read once the stream part has failed.
            form.appendPartWithFormData(ns::dataFromString("after"), "next");
        });
        auto stream = request.HTTPBodyStream();
        stream->open();
        std::uint8_t buffer[4096];
        long n = 0;
        // Reads go on while they return bytes, at most 100 times; n keeps the last result, which
        // must be -1 and not 0, so the body never ends as if complete with the failed part cut
        // short.
        for (int i = 0; i < 100 && (n = stream->read(buffer, sizeof buffer)) > 0; ++i) {
        }
        EXPECT_EQ(n, -1);
        EXPECT_EQ(stream->streamStatus(), ns::StreamStatusError);
        ASSERT_TRUE(stream->streamError());
        EXPECT_EQ(stream->streamError()->domain, failure.domain);
        EXPECT_EQ(stream->streamError()->code, failure.code);
        // The failure sticks: a further read still returns -1.
        EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
    }
}

TEST(SDPMultipartFormData, TheBodyCanBeWrittenToAFile) {
    // The main run loop is fetched before any copy starts, since the completion handlers below are
    // waited for by spinning it.
    ns::RunLoop::main();
    ns::URLRequest request = multipart(ns::Value::dictionary({{"k", "v"}}), [](SDPMultipartFormData& form) {
        // Its body is 5000 bytes of 'x'.
        form.appendPartWithFileData(ns::Data(5000, 'x'), "big", "big.bin", "application/octet-stream");
    });
    std::string path = std::string(std::getenv("KX_HOME")) + "/body.bin";
    // The boundary is random, so the expected bytes are read from a copy of the body before the
    // request is handed to the writer.
    auto expectedStream = std::dynamic_pointer_cast<SDPMultipartBodyStream>(request.HTTPBodyStream())->copy();
    const std::string expected = readAll(*expectedStream);

    bool done = false;
    // The result starts as a placeholder error, so the check that it is empty passes only if the
    // handler was called with no error.
    std::optional<ns::Error> result = ns::Error("unset", 0);
    ns::URLRequest stripped = SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        request, ns::URL::fileURLWithPath(path), [&](std::optional<ns::Error> error) {
            result = error;
            done = true;
        });
    // The returned request carries no body stream; the body goes to the file instead.
    EXPECT_FALSE(stripped.HTTPBodyStream());
    // Spins the run loop until the handler has run, failing after kLongWait.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    EXPECT_FALSE(result);
    EXPECT_EQ(ns::stringFromData(*ns::dataWithContentsOfFile(path)), expected);

    // A file that cannot be made is an error, not a success.
    done = false;
    // The folder does not exist, so the file cannot be made; the handler must get an error rather
    // than report success.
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
    // A body stream built directly with no parts: empty, length 0, and both it and its copy read
    // as empty strings.
    SDPMultipartBodyStream empty(ns::StringEncoding::UTF8);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.contentLength(), 0u);
    EXPECT_EQ(readAll(empty), "");
    EXPECT_EQ(readAll(*empty.copy()), "");
    // No parameters and no block leave no parts, so the request gets no body stream and no
    // multipart Content-Type.
    const ns::URLRequest request = multipart(ns::Value(), nullptr);
    EXPECT_EQ(request.URL()->absoluteString(), "http://h/upload");
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type").value_or("").starts_with("multipart/"));
}

// A stream part given no stream is sent with its headers and an empty body; the parts after it follow.
TEST(SDPMultipartFormData, AStreamPartWithoutAStreamReadsAsEmpty) {
    ns::URLRequest request = multipart(ns::Value(), [](SDPMultipartFormData& form) {
        // A null stream with length 0 is accepted; its part is still written, headers and all,
        // with an empty body.
        EXPECT_TRUE(form.appendPartWithInputStream(nullptr, "s", "s.bin", 0, "application/octet-stream"));
        form.appendPartWithFormData(ns::dataFromString("after"), "next");
    });
    const std::string b = boundaryOf(request);
    const std::string expected = "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"s\"; filename=\"s.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n\r\n--" +
                                 b + "\r\nContent-Disposition: form-data; name=\"next\"\r\n\r\nafter\r\n--" +
                                 b + "--\r\n";
    EXPECT_EQ(bodyOf(request), expected);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
}

// A stream handed over already read to its end (and left open) has nothing to give, so its part is
// skipped whole, boundary and headers too; the parts around it keep their order and the body still closes.
TEST(SDPMultipartFormData, AStreamAlreadyAtItsEndSkipsItsWholePart) {
    // The stream is read to its end and left open, with status AtEnd, before it is appended.
    auto spent = ns::InputStream::inputStreamWithData(ns::dataFromString("old"));
    spent->open();
    std::uint8_t buffer[8] = {};
    ASSERT_EQ(spent->read(buffer, sizeof buffer), 3);
    ASSERT_EQ(spent->streamStatus(), ns::StreamStatusAtEnd);

    ns::URLRequest request = multipart(ns::Value(), [&](SDPMultipartFormData& form) {
        form.appendPartWithFormData(ns::dataFromString("before"), "first");
        // It declares 3 bytes, yet the expected body has no trace of this part: the "first" part
        // is followed directly by the "last" one.
        EXPECT_TRUE(form.appendPartWithInputStream(spent, "s", "s.bin", 3, "application/octet-stream"));
        form.appendPartWithFormData(ns::dataFromString("after"), "last");
    });
    const std::string b = boundaryOf(request);
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"first\"\r\n\r\nbefore\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nafter\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyOf(request), expected);
}

// A body closed halfway gives nothing more, so a reader that closed it cannot send the rest by mistake.
TEST(SDPMultipartFormData, AClosedBodyReadsNothing) {
    ns::URLRequest request = multipart(ns::Value::dictionary({{"k", "0123456789"}}), nullptr);
    auto stream = request.HTTPBodyStream();
    stream->open();
    std::uint8_t buffer[64] = {};
    // Five bytes are read before the body is closed halfway.
    ASSERT_EQ(stream->read(buffer, 5), 5);
    stream->close();
    // The buffer is zeroed so the check below can see whether the read after close wrote anything.
    std::memset(buffer, 0, sizeof buffer);
    // After close a read returns 0 and leaves the buffer untouched, and the status stays Closed.
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(stream->streamStatus(), ns::StreamStatusClosed);
}

// Every kind of file part refuses a name that would break its header: nothing is appended and, where
// the caller asked for it, the error says why.
TEST(SDPMultipartFormData, FilePartsOfEveryKindRefuseALineBreakInTheirName) {
    const std::string path = tempFile("part.txt", "contents");
    // A CRLF followed by a header-like line: the name a header injection would use.
    const std::string badName = "file\r\nX-Injected: 1";
    using Append = std::function<bool(SDPMultipartFormData&, std::optional<ns::Error>*)>;
    // Only the file URL appends take an error pointer; the stream and data cases ignore it, so for
    // them only refusal() is checked.
    const std::pair<const char*, Append> cases[] = {
        {"file URL",
         [&](SDPMultipartFormData& f, std::optional<ns::Error>* error) {
             return f.appendPartWithFileURL(ns::URL::fileURLWithPath(path), badName, error);
         }},
        {"file URL with its file name",
         [&](SDPMultipartFormData& f, std::optional<ns::Error>* error) {
             return f.appendPartWithFileURL(ns::URL::fileURLWithPath(path), badName, "part.txt", "text/plain",
                                            error);
         }},
        {"stream",
         [&](SDPMultipartFormData& f, std::optional<ns::Error>*) {
             return f.appendPartWithInputStream(ns::InputStream::inputStreamWithData(ns::dataFromString("s")),
                                                badName, "s.txt", 1, "text/plain");
         }},
        {"data",
         [&](SDPMultipartFormData& f, std::optional<ns::Error>*) {
             return f.appendPartWithFileData(ns::dataFromString("d"), badName, "d.txt", "text/plain");
         }},
    };
    for (const auto& [what, append] : cases) {
        SCOPED_TRACE(what);
        SDPStreamingMultipartFormData form(ns::URLRequest(ns::URL::URLWithString("http://h/")),
                                           ns::StringEncoding::UTF8);
        std::optional<ns::Error> error;
        EXPECT_FALSE(append(form, &error));
        // A refused part leaves the body empty and records its reason on the form itself, whether
        // or not an error pointer was given.
        EXPECT_TRUE(form.bodyStream()->isEmpty());
        ASSERT_TRUE(form.refusal());
        EXPECT_EQ(form.refusal()->localizedFailureReason(),
                  "Multipart names and file names may not contain line breaks.");
        // Only the two file URL cases must fill the caller's error.
        if (std::string(what).starts_with("file URL")) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, "com.sdp.error.serialization.request");
        }
    }
}

// Of several refused parts, the first one names the error of the request.
TEST(SDPMultipartFormData, TheFirstRefusedPartNamesTheError) {
    const std::string lineBreak = "Multipart names and file names may not contain line breaks.";
    const std::string encoding =
        "Multipart names, file names, types and headers must be text the request's encoding can write.";
    const struct {
        std::vector<std::string> names;
        std::string reason;
    } cases[] = {{{"a\nb", "caf\xE9"}, lineBreak}, {{"caf\xE9", "a\nb"}, encoding}};
    for (const auto& c : cases) {
        std::optional<ns::Error> error;
        auto request = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
            "POST", "http://h/upload", ns::Value(),
            [&](SDPMultipartFormData& form) {
                for (const std::string& name : c.names)
                    form.appendPartWithFormData(ns::dataFromString("v"), name);
            },
            &error);
        EXPECT_FALSE(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedFailureReason(), c.reason);
    }
}

namespace {

// A serializer that refuses every request, as one checking the requests of its own app may.
class RefusingSerializer : public SDPHTTPRequestSerializer {
public:
    // The multipart factory runs the request through this method first, so its refusal and its own
    // error come out unchanged.
    std::optional<ns::URLRequest> requestBySerializingRequest(
        const ns::URLRequest&, const ns::Value&, std::optional<ns::Error>* error) const override {
        if (error) *error = ns::Error("kx.test.refused", 3);
        return std::nullopt;
    }
};

}  // namespace

TEST(SDPMultipartFormData, ARequestTheSerializerRefusesMakesNoMultipartRequest) {
    auto serializer = std::make_shared<RefusingSerializer>();
    bool called = false;
    std::optional<ns::Error> error;
    auto request = serializer->multipartFormRequestWithMethod(
        "POST", "http://h/upload", ns::Value::dictionary({{"k", "v"}}),
        [&](SDPMultipartFormData&) { called = true; }, &error);
    EXPECT_FALSE(request);
    // The request was refused before any part was added, so the block never runs.
    EXPECT_FALSE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "kx.test.refused");
    EXPECT_EQ(error->code, 3);
}

// A data value is sent as its bytes; a value the serializer's encoding cannot write adds no part, the
// others go on.
TEST(SDPMultipartFormData, ParameterValuesAsBytesOrNotAtAll) {
    // Built with an explicit length of 5 so the leading NUL byte is kept and the value is not cut
    // short.
    const std::string bytes("\x00\xFFraw", 5);
    const struct {
        ns::StringEncoding encoding;
        ns::Value unwritable;
    } cases[] = {{ns::StringEncoding::UTF8, ns::Value("caf\xE9")},
                 {ns::StringEncoding::ASCII, ns::Value("名前")}};
    for (const auto& c : cases) {
        auto serializer = SDPHTTPRequestSerializer::serializer();
        serializer->setStringEncoding(c.encoding);
        auto request = serializer->multipartFormRequestWithMethod(
            "POST", "http://h/upload",
            ns::Value::dictionary(
                {{"a", ns::Value(ns::dataFromString(bytes))}, {"b", c.unwritable}, {"c", "ok"}}),
            nullptr, nullptr);
        ASSERT_TRUE(request);
        const std::string b = boundaryOf(*request);
        const std::string expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + bytes + "\r\n--" + b +
            "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nok\r\n--" + b + "--\r\n";
        EXPECT_EQ(bodyOf(*request), expected);
    }
}

// A stream that hands over its bytes together with a failure, and more after it.
class FailingWhileReadingStream : public ns::InputStream {
public:
    // Opening only sets the status; close does nothing, so the status stays as the reads left it.
    void open() override { setStatus(ns::StreamStatusOpen); }
    void close() override {}
    // The first read sets the error status yet still returns "abc", and later reads keep returning
    // "def", so the copy has to stop at the failure and not at the stream's end.
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (reads_ == 0) setStatus(ns::StreamStatusError);
        const char* piece = reads_++ == 0 ? "abc" : "def";
        std::size_t n = std::min<std::size_t>(maxLength, 3);
        std::memcpy(buffer, piece, n);
        return static_cast<long>(n);
    }
    // It claims bytes for the first two reads, so a reader that looked only at hasBytesAvailable
    // would carry on past the failure.
    bool hasBytesAvailable() const override { return reads_ < 2; }
    std::optional<ns::Error> streamError() const override {
        if (streamStatus() != ns::StreamStatusError) return std::nullopt;
        return ns::Error(ns::POSIXErrorDomain, ENOSPC);
    }

private:
    int reads_ = 0;
};

// Writing a body to a file: a request without a body makes an empty file; a body that fails, on
// opening or on a read, and a file that cannot be made end the copy with the stream's own error.
TEST(SDPMultipartFormData, WritingABodyToAFileStopsAtItsEndOrItsFirstFailure) {
    ns::RunLoop::main();
    const std::string home = std::getenv("KX_HOME");
    const struct {
        const char* what;
        std::shared_ptr<ns::InputStream> body;
        std::string file;
        // An empty errorCode means the copy must succeed; an empty `written` means no file may
        // exist at the target path.
        std::optional<long> errorCode;
        std::optional<std::string> written;
    } cases[] = {
        {"no body", nullptr, "empty.bin", std::nullopt, ""},
        {"failing body", std::make_shared<FailingWhileReadingStream>(), "failed.bin", ENOSPC, ""},
        {"body that cannot open", ns::InputStream::inputStreamWithFileAtPath(home + "/missing.bin"),
         "unopened.bin", ENOENT, ""},
        {"file that cannot be made", ns::InputStream::inputStreamWithData(ns::dataFromString("abc")),
         "no/such/folder/copy.bin", ENOENT, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ns::URLRequest request(ns::URL::URLWithString("http://h/upload"));
        // In the "no body" case this sets no stream, and the copy must still make an empty file.
        request.setHTTPBodyStream(c.body);
        const std::string path = home + "/" + c.file;
        bool done = false;
        // The placeholder error makes a handler that was never called fail the check, as in the
        // test above.
        std::optional<ns::Error> result = ns::Error("unset", 0);
        SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
            request, ns::URL::fileURLWithPath(path), [&](std::optional<ns::Error> error) {
                result = error;
                done = true;
            });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
        // Comparing optional codes checks both success and the exact errno in one assertion.
        EXPECT_EQ(result ? std::optional<long>(result->code) : std::nullopt, c.errorCode);
        // Every failure here, whether the input could not be opened, the read failed or the file
        // could not be made, is reported in the POSIX domain.
        if (result) EXPECT_EQ(result->domain, ns::POSIXErrorDomain);
        auto written = ns::dataWithContentsOfFile(path);
        EXPECT_EQ(written ? std::optional<std::string>(ns::stringFromData(*written)) : std::nullopt,
                  c.written);
    }
}

// A stream that says when it was closed.
class ClosingWatchedStream : public ns::InputStream {
public:
    // The flag is shared with the test, which can see the stream closed without waiting on a
    // completion handler.
    explicit ClosingWatchedStream(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}
    void open() override { setStatus(ns::StreamStatusOpen); }
    void close() override {
        setStatus(ns::StreamStatusClosed);
        *closed_ = true;
    }
    // Exactly one 'x' is handed out; any later read, or a read asking for zero bytes, reports
    // AtEnd and returns 0.
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (maxLength == 0 || served_) {
            setStatus(ns::StreamStatusAtEnd);
            return 0;
        }
        served_ = true;
        buffer[0] = 'x';
        return 1;
    }
    bool hasBytesAvailable() const override { return streamStatus() == ns::StreamStatusOpen; }

private:
    std::shared_ptr<std::atomic<bool>> closed_;
    bool served_ = false;
};

// Without a completion handler the copy is made all the same, and nobody is called.
TEST(SDPMultipartFormData, WritingABodyToAFileNeedsNoHandler) {
    ns::RunLoop::main();
    const std::string path = std::string(std::getenv("KX_HOME")) + "/quiet.bin";
    auto closed = std::make_shared<std::atomic<bool>>(false);
    ns::URLRequest request(ns::URL::URLWithString("http://h/upload"));
    request.setHTTPBodyStream(std::make_shared<ClosingWatchedStream>(closed));
    // A null handler: the copy must still run, and nothing is called when it ends.
    SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        request, ns::URL::fileURLWithPath(path), nullptr);
    // The input is closed last, right before the handler would be called; a second copy that does
    // report lets the first one finish.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return closed->load(); }, testkit::kLongWait));
    // A second copy with a handler; waiting for it and then running the loop until idle lets any
    // remaining work of the first copy finish before its file is read.
    bool done = false;
    SDPHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        ns::URLRequest(ns::URL::URLWithString("http://h/upload")),
        ns::URL::fileURLWithPath(std::string(std::getenv("KX_HOME")) + "/reported.bin"),
        [&](std::optional<ns::Error>) { done = true; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    ns::RunLoop::runUntilIdle();
    // The quiet copy wrote the stream's single byte.
    EXPECT_EQ(ns::stringFromData(*ns::dataWithContentsOfFile(path)), "x");
}

// A file URL that is a link sends the file it leads to, and says that file's length.
TEST(SDPMultipartFormData, AFileReachedThroughALinkIsSentWithItsLength) {
    // The target holds 300 bytes of 't', and the link points to it.
    const std::string target = tempFile("target.txt", std::string(300, 't'));
    const std::string link = std::string(std::getenv("KX_HOME")) + "/link.txt";
    // create_symlink throws if a file named link.txt already exists in KX_HOME.
    std::filesystem::create_symlink(target, link);
    ns::URLRequest request = multipart(ns::Value(), [&](SDPMultipartFormData& form) {
        EXPECT_TRUE(form.appendPartWithFileURL(ns::URL::fileURLWithPath(link), "file", nullptr));
    });
    const std::string body = bodyOf(request);
    // The target's 300 bytes sit between the header block's blank line and the next boundary, and
    // Content-Length matches the bytes read, so the length came from the target file and not from
    // the link.
    EXPECT_NE(body.find("\r\n\r\n" + std::string(300, 't') + "\r\n--"), std::string::npos);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
}
