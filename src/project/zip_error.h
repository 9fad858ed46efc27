#pragma once

#include <stdexcept>
#include <string>

namespace tilora {

// Bytes that are not a ZIP archive we can read: damaged, truncated, or asking for more than we
// are willing to inflate.
class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    // An archive whose structure or data contradict themselves; `what` names the part.
    [[noreturn]] static void damaged(const std::string& what) {
        throw ZipError("Beschädigtes ZIP-Archiv: " + what + ".");
    }
};

}  // namespace tilora
