// CXRSdpNetTool: the channel server's form client. Parameters go as URL-encoded form fields (POST) or
// in the query (GET); the reply is plain JSON. Closures run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/SDPHTTPSessionManager.h"

class CXRSdpNetTool : public SDPHTTPSessionManager {
public:
    using Success = std::function<void(const ns::Value& reply)>;
    using Failure = std::function<void(const ns::Error& error)>;
    enum Method { MethodPOST = 0, MethodGET = 1 };

    static std::shared_ptr<CXRSdpNetTool> sharedTool();

    // The base address followed by the path, posted.
    void PostWithURLString(const std::string& path, const ns::Value& parameters, Success success,
                           Failure failure);
    // A full address; any method but POST (0) and GET (1) does nothing at all.
    void requestWithURLString(const std::string& URLString, const ns::Value& parameters, int method,
                              Success success, Failure failure);

    CXRSdpNetTool();
};
