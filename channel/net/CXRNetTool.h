// CXRNetTool: a connection-based client of the channel server that posts an encoded body and reads
// a reply of gzipped plain JSON. It keeps one pair of closures, so it serves one request at a time: a
// second request replaces the first one's closures. The channel SDK's own calls use NetWorkManager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/network/URLConnection.h"

class CXRNetTool : public ns::URLConnectionDataDelegate, public std::enable_shared_from_this<CXRNetTool> {
public:
    static std::shared_ptr<CXRNetTool> sharedInstance();
    static void distroyInstance();

    std::function<void(const ns::Value& reply)> successBlock;
    // Also for a reply that does not decode, or grows beyond the settings' reply cap.
    std::function<void(const ns::Error& error)> failureBlock;

    // Starts a connection on the calling thread's run loop (10 s time-out, no local cache).
    void POST(const std::string& URLString, const ns::Value& parameters,
              std::function<void(const ns::Value&)> success, std::function<void(const ns::Error&)> failure);

    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response) override;
    void connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                   const ns::Data& data) override;
    void connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>& connection) override;
    void connection_didFailWithError(const std::shared_ptr<ns::URLConnection>& connection,
                                     const ns::Error& error) override;

private:
    ns::Data received_;  // the whole reply: it is one gzip stream, readable only at its end
};
