// The aggregator's class initialisers. The application's entry calls this once, before its main
// loop, as the platform would run them: the bridge observes the channel adapter, the plug-in list
// is loaded, the network watch starts, and the build's channel adapter and server client are
// installed (unless others were installed before).
#pragma once

void loadAggregator();
