// QVWebImageWeakProxy: an image operation's connection delegate. It keeps the operation only weakly,
// so that an operation can go away while its connection still runs (the connection keeps its delegate
// until it ends), and passes each callback on while the operation lives.
#pragma once

#include <memory>
#include <string_view>

#include "platform/network/URLConnection.h"

class QVWebImageOperation;

class QVWebImageWeakProxy : public ns::URLConnectionDataDelegate {
public:
    explicit QVWebImageWeakProxy(std::weak_ptr<QVWebImageOperation> target) : target_(std::move(target)) {}

    bool respondsTo(std::string_view selector) const override;
    // With the operation gone, the connection is cancelled: its load ends as cancelled, which is what
    // happened, where a cancelled challenge would read as a refusal of the server's certificate.
    void connection_willSendRequestForAuthenticationChallenge(
        const std::shared_ptr<ns::URLConnection>& connection,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) override;
    bool connectionShouldUseCredentialStorage(const std::shared_ptr<ns::URLConnection>&) override;
    std::shared_ptr<ns::CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<ns::URLConnection>&,
        const std::shared_ptr<ns::CachedURLResponse>& proposed) override;
    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response) override;
    void connection_didReceiveData(const std::shared_ptr<ns::URLConnection>&, const ns::Data& data) override;
    void connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<ns::URLConnection>&,
                                     const ns::Error& error) override;

private:
    std::weak_ptr<QVWebImageOperation> target_;
};
