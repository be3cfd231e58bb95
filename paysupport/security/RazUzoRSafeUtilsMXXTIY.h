// RazUzoRSafeUtilsMXXTIY: the jailbreak probe, answering a set of flags: 2 a jailbreak file opens on
// the device, 4 a substrate library is named in the environment, 8 a writable and executable mapping
// of a file was granted.
#pragma once

class RazUzoRSafeUtilsMXXTIY {
public:
    using Probe = unsigned (*)();
    struct Utils {
        Probe probe;
    };
    // A process-wide structure, created once and never released.
    static const Utils& sharedUtils();
    const char* descriptor() const { return ""; }
};
