/*
 * Keeps the installed adapter in a never-destroyed static; the getter returns a copy, the setter
 * replaces it, and it stays empty until set.
 */
#include "aggregator/channel/ChannelAdapter.h"
#include "platform/base/NoDestructor.h"

namespace {

std::shared_ptr<ChannelAdapter>& installed() {
    static kx::NoDestructor<std::shared_ptr<ChannelAdapter>> adapter;
    return *adapter;
}

}  // namespace

std::shared_ptr<ChannelAdapter> channelAdapter() {
    return installed();
}
void setChannelAdapter(std::shared_ptr<ChannelAdapter> adapter) {
    installed() = std::move(adapter);
}
