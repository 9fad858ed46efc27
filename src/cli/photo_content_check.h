#pragma once

#include <string>

#include "models/collage_photo.h"

namespace tilora::cli {

// What `check` finds wrong with a photo's bytes, as a word for scripts: "unknownFormat" (no
// format this program reads, or no size), "tooLarge" (beyond the size rule every decoder keeps),
// "cutShort" (a JPEG whose data ends before its picture does) or "undecodable" (any other format
// whose pixels do not decode); empty when the photo is fine.
std::string photoContentProblem(const Bytes& bytes);

}  // namespace tilora::cli
