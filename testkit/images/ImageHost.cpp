#include "testkit/images/ImageHost.h"

#include <algorithm>

#include "platform/crypto/Base64.h"

namespace testkit {

ImageHost::ImageHost(StandInServer::Options options) : server_(std::move(options)) {
    server_.route("*", "/.*", [this](const RecordedRequest& request) { return answer(request); });
}

ImageHost::~ImageHost() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
}

void ImageHost::serve(const std::string& path, Image image) {
    std::lock_guard lock(mutex_);
    images_[path] = Entry{std::move(image), 0};
}

void ImageHost::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    images_.erase(path);
}

std::optional<ImageHost::Image> ImageHost::image(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(path);
    if (it == images_.end()) return std::nullopt;
    return it->second.image;
}

void ImageHost::releaseChunk(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = images_.find(path); it != images_.end()) ++it->second.released;
    }
    released_.notify_all();
}

void ImageHost::releaseAll() {
    {
        std::lock_guard lock(mutex_);
        releaseAll_ = true;
    }
    released_.notify_all();
}

std::size_t ImageHost::requestCount(const std::string& path) const {
    const auto requests = server_.requests();
    return static_cast<std::size_t>(std::ranges::count_if(
        requests, [&](const RecordedRequest& r) { return r.method == "GET" && r.path == path; }));
}

Reply ImageHost::answer(const RecordedRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") return Reply::withStatus(405);
    Image image;
    {
        std::lock_guard lock(mutex_);
        auto it = images_.find(request.path);
        if (it == images_.end()) return Reply::withStatus(404);
        image = it->second.image;
    }
    if (image.basicAuth) {
        const std::string expected =
            "Basic " + cc::base64Encode(image.basicAuth->first + ":" + image.basicAuth->second);
        if (request.header("Authorization") != expected) {
            Reply refused = Reply::withStatus(401);
            refused.header("WWW-Authenticate", "Basic realm=\"images\"");
            return refused;
        }
    }
    if (image.etag && request.header("If-None-Match") == image.etag) return Reply::withStatus(304);

    Reply reply;
    reply.status = image.status;
    reply.contentType = image.contentType;
    reply.headers = image.headers;
    if (image.etag) reply.header("ETag", *image.etag);
    reply.gzip = image.gzip;
    if (image.holdAt.empty() || image.gzip) {
        reply.body = std::move(image.body);
        return reply;
    }
    reply.streamLength = image.body.size();
    reply.stream = [this, path = request.path](std::size_t offset, std::size_t length) {
        return chunk(path, offset, length);
    };
    return reply;
}

// The bytes from `offset` up to the next held-back offset, once the chunk before it was released.
std::string ImageHost::chunk(const std::string& path, std::size_t offset, std::size_t length) {
    std::unique_lock lock(mutex_);
    auto entry = [&]() -> Entry* {
        auto it = images_.find(path);
        return it == images_.end() ? nullptr : &it->second;
    };
    const Entry* e = entry();
    if (!e) return {};
    const auto& holds = e->image.holdAt;
    // The chunk that holds `offset`: chunk i runs up to holds[i] (the last one to the end).
    const std::size_t index =
        static_cast<std::size_t>(std::ranges::upper_bound(holds, offset) - holds.begin());
    released_.wait(lock, [&] {
        const Entry* now = entry();
        return stopping_ || releaseAll_ || !now || index == 0 || now->released >= index;
    });
    e = entry();
    if (stopping_ || !e) return {};
    const std::string& body = e->image.body;
    const std::size_t end = index < holds.size() ? holds[index] : body.size();
    return body.substr(offset, std::min(length, end - offset));
}

}  // namespace testkit
