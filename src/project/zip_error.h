#pragma once

#include <stdexcept>

namespace tilora {

// Bytes that are not a ZIP archive we can read: damaged, truncated, or asking for more than we
// are willing to inflate.
class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tilora
