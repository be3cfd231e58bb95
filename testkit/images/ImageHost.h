// testkit::ImageHost: a stand-in for the hosts the channel's pictures come from. It answers GETs of
// the images it was given (any other path: 404; any other method: 405), with their content type,
// extra headers, an entity tag (a matching If-None-Match gets 304) and optional basic
// authentication (401 with a challenge until the right credential comes). A body can be held back
// in chunks that the test releases one by one, so that a client sees a progressive image arrive
// chunk by chunk. Failures (status, delay, dropped or truncated answers) come from the server's
// faults. Every request is recorded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"

namespace testkit {

class ImageHost {
public:
    struct Image {
        std::string body;
        std::string contentType = "image/png";
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> etag;
        bool gzip = false;  // sent with Content-Encoding: gzip (Content-Length announces the gzip size)
        std::optional<std::pair<std::string, std::string>> basicAuth;  // user and password asked for
        // Byte offsets at which the body is held back until releaseChunk lets the next chunk go
        // (ascending, inside the body); empty: sent at once.
        std::vector<std::size_t> holdAt;
    };

    explicit ImageHost(StandInServer::Options options = {});
    ~ImageHost();
    ImageHost(const ImageHost&) = delete;
    ImageHost& operator=(const ImageHost&) = delete;

    void serve(const std::string& path, Image image);
    void remove(const std::string& path);
    // What is served at `path`, if anything.
    std::optional<Image> image(const std::string& path) const;

    // Lets the next held-back chunk of the image at `path` go (for every answer that waits there).
    void releaseChunk(const std::string& path);
    // Lets every chunk of every image go, now and for later answers.
    void releaseAll();

    std::string url(const std::string& path) const { return server_.url(path); }
    StandInServer& server() { return server_; }
    // GETs that reached `path`.
    std::size_t requestCount(const std::string& path) const;

private:
    struct Entry {
        Image image;
        std::size_t released = 0;  // chunks let go so far
    };
    Reply answer(const RecordedRequest& request);
    std::string chunk(const std::string& path, std::size_t offset, std::size_t length);

    StandInServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Entry> images_;
    bool releaseAll_ = false;
    bool stopping_ = false;
};

}  // namespace testkit
