// kxgame --snapshots DIR: a picture of the screen at each screen a road passes (PNG, numbered in road
// order, named after the road and the screen in ASCII) and an index.html beside them that shows the
// pictures in order, each captioned with its road's lines printed since the picture before (the
// other lines between the pictures stand on their own), and ends with the run's verdict. A picture
// nearly identical to an earlier one of the run is named in a note at the end. Off unless started;
// main thread only.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace cg {
class Image;
}

class Snapshots {
public:
    // Starts writing into the folder (made if missing) and records what is printed to `out` from now
    // on, for the index; false, with the reason, when the folder cannot be made.
    static bool start(const std::string& folder, std::ostream& out, std::string& error);
    // When started: lets the screen settle (no view moves or fades, a toast included, and what
    // `setSettledWhen` names holds), then writes the picture of the screen as "NN-road-screen.png" and
    // the index so far. `road` is the tag of the road's lines ("login"
    // for "[login] ..."); the screen's name may hold Chinese, which the file name gives in ASCII.
    static void take(const std::string& road, const std::string& screen);
    // A further condition of a settled screen (the player's: the pictures asked for have arrived).
    static void setSettledWhen(std::function<bool()> settled);
    // The share (0 to 1) of the screen's points, a point being scale x scale pixels, whose colour
    // differs visibly between the two pictures; 1 for pictures of different sizes.
    static double difference(const cg::Image& a, const cg::Image& b, int scale = 3);
    // Below this share two pictures are nearly identical: the same screen, not a second one.
    static constexpr double kNearCopyShare = 0.004;
    // Whether pictures are being taken.
    static bool started();
    // The file name a picture of that screen gets as the n-th (from 1).
    static std::string fileName(std::size_t n, const std::string& road, const std::string& screen);
    // Stops recording the output and ends the index with the lines printed after the last picture
    // and the run's verdict (the program's exit code when no verdict was printed), after a note for
    // each picture nearly identical to an earlier one, which is printed too.
    static void stop(int exitCode);
};
