#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilora {

// The monitor's colour profile as the desktop publishes it: the _ICC_PROFILE property on the X
// screen's root window (the "ICC Profiles in X" convention, which colour managers such as
// colord's session daemon keep up to date).
class DisplayProfile {
  public:
    // The profile's bytes on the given X display (the DISPLAY variable's when empty); empty
    // when there is no X server or no profile.
    static std::vector<std::uint8_t> readX11(const std::string& display = {});

    // On an X11 desktop, makes the monitor's profile (when there is a usable one) the screen
    // target that the editor and the library convert photos into; elsewhere they stay sRGB.
    static void applyToScreen();
};

}  // namespace tilora
