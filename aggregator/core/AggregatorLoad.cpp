/*
 * Runs the aggregator's start-up steps once per process. It installs the build's adapter and
 * server client only where none is installed yet, then hooks the bridge, loads the plug-ins and
 * starts the network watch.
 */
#include "aggregator/core/AggregatorLoad.h"

#include "aggregator/channel/VORARararChannel.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/net/NetworkManager.h"
#include "aggregator/net/QMNetWorkUtil.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/dispatch/Once.h"

void loadAggregator() {
    // The static token makes every later call return without running the steps again.
    static dispatch::OnceToken once;
    dispatch::once(once, [] {
        // The adapter first: the server client takes the channel's versions when it is made.
        if (!channelAdapter()) setChannelAdapter(VORARararChannel::defaultChannel());
        if (!hasAggregatorServerClient()) setAggregatorServerClient(NetworkManager::sharedPointer());
        SDKCooperater::shareCooperater().addPlatformNotifications();
        PlugManager::load();
        QMNetWorkUtil::load();
    });
}
