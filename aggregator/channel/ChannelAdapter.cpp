#include "aggregator/channel/ChannelAdapter.h"

namespace {

std::shared_ptr<ChannelAdapter>& installed() {
    static std::shared_ptr<ChannelAdapter> adapter;
    return adapter;
}

}  // namespace

std::shared_ptr<ChannelAdapter> channelAdapter() {
    return installed();
}
void setChannelAdapter(std::shared_ptr<ChannelAdapter> adapter) {
    installed() = std::move(adapter);
}
