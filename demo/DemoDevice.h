// DemoDevice: the phone kxgame plays on, as this game's players hold it: set to Simplified Chinese in
// mainland China, so that the SDK's screens read as they do for them.
#pragma once

namespace DemoDevice {

// Sets the device's preferred languages and region; call once the run's home is in place, before the
// app starts.
void setUp();

}  // namespace DemoDevice
