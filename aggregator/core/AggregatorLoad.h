// The aggregator's class initialisers. The application's entry calls this once, before its main
// loop, as the platform would run them: the plug-in list is loaded and the network watch starts.
#pragma once

void loadAggregator();
