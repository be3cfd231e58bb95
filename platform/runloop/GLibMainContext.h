// GLib's default main context served by the main run loop, so that a GLib-based library (the web
// engine) delivers its callbacks on the main thread while the main loop runs.
#pragma once

namespace ns {

// Attaches GLib's default main context to the main run loop (once; later calls do nothing). Call on
// the main thread.
void serveGLibMainContext();

}  // namespace ns
