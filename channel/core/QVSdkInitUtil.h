// QVSdkInitUtil: the channel SDK's start-up: it installs the URL cache, asks the channel server for
// the SDK information and, when that names an update address, shows the forced-update overlay.
#pragma once

#include <string>

class QVSdkInitUtil {
public:
    static QVSdkInitUtil& sharedInstance();

    // The start-up sequence (main thread).
    void initDidFinishLaunchingWithOptions();
    // A new update overlay, centred on the screen, on the key window (dropped without one).
    void showAlterView();

    // The SDK information's "url": empty until the reply, then kept for the life of the process.
    const std::string& updateUrl() const { return updateUrl_; }
    void setUpdateUrl(std::string url) { updateUrl_ = std::move(url); }

private:
    QVSdkInitUtil() = default;
    std::string updateUrl_;
};
