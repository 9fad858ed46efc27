#pragma once

#include <string>
#include <vector>

#include "imaging/color_profile.h"
#include "imaging/color_transform.h"

namespace tilora {

// A profile of one printer on one paper, as the user installed it.
struct PrinterProfile {
    std::string name;  // the profile's description, else its file name
    std::string path;
};

// How a print's colours are prepared: by the printer (no profile), or converted here into a
// printer profile with the given intent before the job is sent.
struct PrintColor {
    std::string profilePath;  // empty: the printer manages colour
    RenderingIntent intent = RenderingIntent::relativeColorimetric;
};

// The printer profiles on this system: RGB output profiles in the user's ICC folder
// ($XDG_DATA_HOME/icc, ~/.local/share/icc by default) and colord's (/var/lib/colord/icc).
// Photo printers' drivers take RGB, so CMYK printer profiles are not offered.
class PrinterProfiles {
  public:
    static std::vector<std::string> folders();
    // Sorted by name; unreadable files and other kinds of profile are left out.
    static std::vector<PrinterProfile> installed(const std::vector<std::string>& folders);
    static std::vector<PrinterProfile> installed() { return installed(folders()); }
    // The profile at path when it is a usable printer profile, else null.
    static ColorProfilePtr load(const std::string& path);
};

}  // namespace tilora
