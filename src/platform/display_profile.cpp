/*
 * Fetches the monitor's ICC profile over an xcb connection opened just for the read, and hands it
 * to ColorTarget as the screen profile. A failed step in the read gives an empty vector, which
 * applyToScreen passes on to ColorProfile::fromIcc as it is.
 */
#include "platform/display_profile.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/color_target.h"

namespace tilora {

namespace {

// Monitor profiles are a few kilobytes; large LUT-based ones stay well below this.
constexpr std::uint32_t kMaxProfileBytes = 16u << 20;

}  // namespace

std::vector<std::uint8_t> DisplayProfile::readX11(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even when connecting failed, and that too must go through
    // xcb_disconnect, so it is owned before the check.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection,
                                                                         &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name asks for: ":0.1" sets screenNumber to 1, so one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    const xcb_window_t root = screens.data->root;
    // The first screen's profile is _ICC_PROFILE, further ones _ICC_PROFILE_n.
    const char* name = "_ICC_PROFILE";
    // The 1 asks for an existing atom only: where nobody has used the name, the reply is
    // XCB_ATOM_NONE and no atom is created.
    std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, atom->atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4),
                               nullptr),
        &std::free);
    // A missing property has format 0; ICC data is plain bytes, format 8.
    if (!property || property->format != 8)
        return {};
    const int length = xcb_get_property_value_length(property.get());
    if (length <= 0)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(property.get()));
    return std::vector<std::uint8_t>(data, data + length);
}

void DisplayProfile::applyToScreen() {
    // A Wayland session may also offer an X server, so the platform Qt runs on decides, not
    // whether a read would succeed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    ColorTarget::setScreenProfile(ColorProfile::fromIcc(readX11()));
}

}  // namespace tilora
