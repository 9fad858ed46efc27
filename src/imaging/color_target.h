#pragma once

#include "imaging/color_profile.h"
#include "imaging/color_transform.h"

namespace tilora {

// The spaces an export can be made in: sRGB for screens and most print shops; Display P3 and
// Adobe RGB keep more of the photos' colours for photo printers.
enum class WorkingSpace { srgb, displayP3, adobeRgb };

// Where the decoders put a photo's colours: the profile of the pixels they hand out and how they
// get there. By default sRGB, relative colorimetric with black-point compensation.
struct ColorTarget {
    ColorProfilePtr profile;
    RenderingIntent intent = RenderingIntent::relativeColorimetric;

    // The profile to convert into; sRGB when none is set.
    ColorProfilePtr profileOrSrgb() const { return profile ? profile : ColorProfile::srgb(); }

    static ColorTarget working(WorkingSpace space,
                               RenderingIntent intent = RenderingIntent::relativeColorimetric);
    static ColorProfilePtr profileOf(WorkingSpace space);

    // The screen's profile for the editor and the library: the monitor's where the desktop
    // gives one (set at start), else sRGB. Thread-safe.
    static ColorTarget screen();
    static void setScreenProfile(ColorProfilePtr profile);
};

}  // namespace tilora
