// Helper of x11_editor_color_test.sh.
//   photo OUT.jpg      -> writes a flat Adobe RGB (1998) photo of (208, 16, 80), the profile in
//                         APP2 (the one Debian's colord-data ships)
//   check SHOT.png [MONITOR.icc]
//                      -> looks for the photo on the screenshot: how many pixels lie within
//                         ΔE00 2.0 of LittleCMS's conversion of that colour into sRGB (or the
//                         monitor's profile), and how many show it wrongly (the photo's numbers
//                         unconverted; with a monitor profile, its sRGB numbers); exit code 0
//                         when the photo is there converted (a tile's worth of pixels) and
//                         nowhere wrong.
//   monitor PROFILE.icc -> publishes the profile as the X screen's _ICC_PROFILE, as a colour
//                         manager does.
#include <lcms2.h>
#include <xcb/xcb.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/color_fixtures.h"

using namespace tilora::testing;

namespace {

const std::array<std::uint8_t, 4> kColour{208, 16, 80, 0};
// A tile of the A4 page on a 1600 × 1000 screen is hundreds of pixels each way.
constexpr long kEnough = 20000;

int publishMonitorProfile(const IccBytes& icc) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c) || icc.empty())
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const char* name = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screens.data->root, atom->atom, XCB_ATOM_CARDINAL,
                        8, static_cast<std::uint32_t>(icc.size()), icc.data());
    std::free(atom);
    xcb_flush(c);
    xcb_get_input_focus_reply_t* sync =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(sync);
    xcb_disconnect(c);
    return 0;
}

cmsCIELab labOf(cmsHTRANSFORM toLab, std::array<std::uint8_t, 3> rgb) {
    cmsCIELab lab;
    cmsDoTransform(toLab, rgb.data(), &lab, 1);
    return lab;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "check")) {
        std::fprintf(
            stderr,
            "usage: %s photo OUT.jpg | check SHOT.png [MONITOR.icc] | monitor PROFILE.icc\n",
            argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    const IccBytes adobe = readIccFile(kAdobeRgbIcc);
    if (adobe.empty()) {
        std::fprintf(stderr, "%s is missing (scripts/setup.sh installs colord-data)\n",
                     kAdobeRgbIcc);
        return 1;
    }
    if (command == "photo") {
        const auto jpeg =
            jpegWithProfile(600, 400, 3, adobe, false, [](int, int) { return kColour; });
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size()));
        return jpeg.empty() ? 1 : 0;
    }
    if (command == "monitor")
        return publishMonitorProfile(readIccFile(argv[2]));
    const IccBytes monitor = argc == 4 ? readIccFile(argv[3]) : IccBytes();
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    // The screen's numbers mean the monitor's profile, or sRGB without one.
    cmsHPROFILE screen =
        monitor.empty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(monitor.data(), static_cast<cmsUInt32Number>(monitor.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(screen, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto expected = lcmsConvert(adobe, TYPE_RGB_8, kColour, monitor);
    const cmsCIELab converted = labOf(toLab, expected);
    const auto wrongNumbers = monitor.empty()
                                  ? std::array<std::uint8_t, 3>{kColour[0], kColour[1], kColour[2]}
                                  : lcmsConvert(adobe, TYPE_RGB_8, kColour);
    const cmsCIELab raw = labOf(toLab, wrongNumbers);
    long near = 0, unconverted = 0;
    double sum = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            const cmsCIELab got = labOf(
                toLab, {std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))});
            const double toConverted = cmsCIE2000DeltaE(&got, &converted, 1, 1, 1);
            if (toConverted <= 2.0) {
                ++near;
                sum += toConverted;
            } else if (cmsCIE2000DeltaE(&got, &raw, 1, 1, 1) <= 2.0) {
                ++unconverted;
            }
        }
    }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(screen);
    cmsCloseProfile(lab);
    std::printf(
        "expected %s (%d, %d, %d): %ld pixels within dE00 2.0 (mean %.2f); %ld pixels "
        "show (%d, %d, %d) instead\n",
        monitor.empty() ? "sRGB" : "on the monitor", expected[0], expected[1], expected[2], near,
        near ? sum / near : 0.0, unconverted, wrongNumbers[0], wrongNumbers[1], wrongNumbers[2]);
    // A photo shown with its raw numbers is a tile of them; a few pixels where anti-aliased edges
    // or the tile's buttons blend the converted colour with the dark frame can come close by
    // chance.
    return near >= kEnough && unconverted * 1000 < near ? 0 : 1;
}
