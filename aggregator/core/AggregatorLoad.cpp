#include "aggregator/core/AggregatorLoad.h"

#include "aggregator/net/QMNetWorkUtil.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/dispatch/Once.h"

void loadAggregator() {
    static dispatch::OnceToken once;
    dispatch::once(once, [] {
        PlugManager::load();
        QMNetWorkUtil::load();
    });
}
