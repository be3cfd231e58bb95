// testkit::samplePicture: small PNG pictures that a person tells apart at a glance (a shape in a
// strong colour on a pale ground of the same hue, a different one for each number), for stand-ins
// that serve avatars, icons and banners.
#pragma once

#include <string>

namespace testkit {

// The PNG bytes of picture `number` (any number; the look repeats after 24), `size` pixels square.
std::string samplePicture(int number, int size = 96);

// A player's badge as the user centre shows it beside the nickname (50 x 18 points, at 3x): a gold
// bar with a crown for a VIP, a violet one with three stars for a title grade.
enum class Badge { Vip, TitleGrade };
std::string badgePicture(Badge badge);

}  // namespace testkit
