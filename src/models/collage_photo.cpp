/*
 * Turns a photo's id, project entry name, pixel size and alignment into a JSON object without
 * touching its bytes.
 */
#include "models/collage_photo.h"

namespace tilora {

Json CollagePhoto::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["file"] = fileName();
    j["pixelWidth"] = pixelWidth;
    j["pixelHeight"] = pixelHeight;
    j["alignmentX"] = alignment.x;
    j["alignmentY"] = alignment.y;
    return j;
}

}  // namespace tilora
