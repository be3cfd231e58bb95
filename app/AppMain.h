// The process's way in: loads the aggregator (its channel adapter, server client and network
// watch), then runs the platform's application main loop with AppDelegate and the main
// storyboard whose initial scene is ViewController; answers the loop's exit code.
#pragma once

int AppMain(int argc, char* argv[]);
