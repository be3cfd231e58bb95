// kxgame --snapshots DIR: a picture of the screen at each screen a road passes (PNG, numbered in road
// order, named after the road and the screen in ASCII) and an index.html beside them that shows the
// pictures in order, each captioned with its road's lines printed since the picture before (the
// other lines between the pictures stand on their own), and ends with the run's verdict. A picture
// nearly identical to an earlier one of the run, or taken before its screen settled, is named in a
// note at the end. Off unless started; main thread only.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace cg {
class Image;
}

class Snapshots {
public:
    // How long a picture waits at most for its screen to settle: far longer than any screen takes on a
    // loaded machine, so that only a screen that never settles is pictured unsettled.
    static constexpr double kSettleLimitSeconds = 60;
    // Starts writing into the folder (made if missing) and records what is printed to `out` from now
    // on, for the index; false, with the reason, when the folder cannot be made. `settleLimit`: how
    // long each picture waits at most for its screen to settle.
    static bool start(const std::string& folder, std::ostream& out, std::string& error,
                      double settleLimit = kSettleLimitSeconds);
    // When started: waits until the screen is still (no view moves or fades, a toast included, what
    // fell due has run, and what `setSettledWhen` names holds), then writes the picture of the screen
    // as "NN-road-screen.png" and the index so far; a screen still unsettled at the limit is pictured
    // as it is, and its picture says so in the index. `road` is the tag of the road's lines ("login"
    // for "[login] ..."); the screen's name may hold Chinese, which the file name gives in ASCII.
    // `captured` runs once the screen is captured, before the picture is written (a stand-in's answer
    // held for the picture goes then, not after the picture's encoding, which a loaded machine makes
    // long); at once when not started.
    static void take(const std::string& road, const std::string& screen,
                     const std::function<void()>& captured = {});
    // A further condition of a settled screen (the player's: what the screen asked the servers for has
    // come).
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
    // each picture nearly identical to an earlier one or taken unsettled, which is printed too.
    static void stop(int exitCode);
};
