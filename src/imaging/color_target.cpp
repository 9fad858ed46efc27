/*
 * Turns a named working space or the current screen into a ColorTarget. The screen's profile is
 * one process-wide value that starts null, which stands for sRGB.
 */
#include "imaging/color_target.h"

#include <mutex>

namespace tilora {

namespace {

// Guards screenProfile, which is set and read from different threads.
std::mutex screenMutex;
ColorProfilePtr screenProfile;

}  // namespace

ColorProfilePtr ColorTarget::profileOf(WorkingSpace space) {
    switch (space) {
        case WorkingSpace::displayP3:
            return ColorProfile::displayP3();
        case WorkingSpace::adobeRgb:
            return ColorProfile::adobeRgb();
        case WorkingSpace::srgb:
            break;
    }
    return ColorProfile::srgb();
}

ColorTarget ColorTarget::working(WorkingSpace space, RenderingIntent intent) {
    return ColorTarget{profileOf(space), intent};
}

ColorTarget ColorTarget::screen() {
    std::lock_guard lock(screenMutex);
    // Copied under the lock, so a target already handed out keeps its profile when a later
    // setScreenProfile replaces it.
    return ColorTarget{screenProfile ? screenProfile : ColorProfile::srgb(),
                       RenderingIntent::relativeColorimetric};
}

void ColorTarget::setScreenProfile(ColorProfilePtr profile) {
    // A monitor profile describes RGB numbers; anything else would make every photo unreadable.
    if (profile && profile->model() != ColorProfile::Model::rgb)
        profile = nullptr;
    // The model check above needs no lock, as it touches only the argument.
    std::lock_guard lock(screenMutex);
    screenProfile = std::move(profile);
}

}  // namespace tilora
