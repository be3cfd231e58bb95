// kxgame --snapshots DIR: a picture of the screen at each screen a road passes (PNG, numbered in road
// order) and an index.html beside them that shows the pictures in order, each under the lines the
// road printed up to it. Off unless started; main thread only.
#pragma once

#include <ostream>
#include <string>

class Snapshots {
public:
    // Starts writing into the folder (made if missing) and records what is printed to `out` from now
    // on, for the index; false, with the reason, when the folder cannot be made.
    static bool start(const std::string& folder, std::ostream& out, std::string& error);
    // When started: lets the screen settle (its animations end), then writes the picture of the screen
    // as "NN-road-screen.png" and the index so far.
    static void take(const std::string& road, const std::string& screen);
    // Stops recording the output; the index stays as last written.
    static void stop();
};
