#pragma once

#include <string>

#include "models/collage_photo.h"

namespace tilora::cli {

// The whole file; throws std::runtime_error naming the path and the reason.
Bytes readWhole(const std::string& path);

}  // namespace tilora::cli
