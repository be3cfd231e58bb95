// kxgame --snapshots DIR: a picture of the screen at each screen a road passes (PNG, numbered in road
// order, named after the road and the screen in ASCII) and an index.html beside them that shows the
// pictures in order, each captioned with its road's lines printed since the picture before (the
// other lines between the pictures stand on their own), and ends with the run's verdict. Off unless
// started; main thread only.
#pragma once

#include <ostream>
#include <string>

class Snapshots {
public:
    // Starts writing into the folder (made if missing) and records what is printed to `out` from now
    // on, for the index; false, with the reason, when the folder cannot be made.
    static bool start(const std::string& folder, std::ostream& out, std::string& error);
    // When started: lets the screen settle (its animations end), then writes the picture of the screen
    // as "NN-road-screen.png" and the index so far. `road` is the tag of the road's lines ("login"
    // for "[login] ..."); the screen's name may hold Chinese, which the file name gives in ASCII.
    static void take(const std::string& road, const std::string& screen);
    // The file name a picture of that screen gets as the n-th (from 1).
    static std::string fileName(std::size_t n, const std::string& road, const std::string& screen);
    // Stops recording the output and ends the index with the lines printed after the last picture
    // and the run's verdict (the program's exit code when no verdict was printed).
    static void stop(int exitCode);
};
