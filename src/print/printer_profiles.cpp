/*
 * Finds the ICC profiles that describe RGB printers. installed() goes through the folders it is
 * given, passes files with a profile's extension to load() and returns the accepted ones sorted by
 * name; folders() names the usual places. load() answers null for an unsuitable file, so one such
 * file doesn't end the search.
 */
#include "print/printer_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tilora {

namespace {

// Printer profiles with large tables stay well below this.
constexpr std::uintmax_t kMaxProfileBytes = 32u << 20;

}  // namespace

std::vector<std::string> PrinterProfiles::folders() {
    std::vector<std::string> out;
    // An empty variable counts as unset, and HOME is consulted only when XDG_DATA_HOME gives
    // nothing.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        out.push_back(std::string(data) + "/icc");
    else if (const char* home = std::getenv("HOME"); home && *home)
        out.push_back(std::string(home) + "/.local/share/icc");
    out.push_back("/var/lib/colord/icc");
    return out;
}

ColorProfilePtr PrinterProfiles::load(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Tested before reading, so an oversized file is never loaded; a missing one ends here too.
    if (error || size > kMaxProfileBytes)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    ColorProfilePtr profile = ColorProfile::fromIcc(bytes);
    // Turns down profiles of other devices, such as monitors, and printer profiles that aren't
    // RGB.
    if (!profile || !profile->isOutputClass() || profile->model() != ColorProfile::Model::rgb)
        return nullptr;
    return profile;
}

std::vector<PrinterProfile> PrinterProfiles::installed(const std::vector<std::string>& folders) {
    std::vector<PrinterProfile> out;
    for (const std::string& folder : folders) {
        std::error_code error;
        // With the error code, a folder that is missing or can't be opened yields no entries
        // instead of throwing. Subfolders aren't searched.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::string ext = entry.path().extension().string();
            // Lower case lets "Paper.ICC" match. The unsigned parameter matters because tolower is
            // undefined for negative values.
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (ext != ".icc" && ext != ".icm")
                continue;
            const ColorProfilePtr profile = load(entry.path().string());
            if (!profile)
                continue;
            out.push_back({profile->description().empty() ? entry.path().filename().string()
                                                          : profile->description(),
                           entry.path().string()});
        }
    }
    // Compares bytes, so capitals sort before small letters; profiles with equal names all stay.
    std::sort(out.begin(), out.end(),
              [](const PrinterProfile& a, const PrinterProfile& b) { return a.name < b.name; });
    return out;
}

}  // namespace tilora
