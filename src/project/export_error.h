#pragma once

#include <stdexcept>
#include <string>

namespace tilora {

// Ends an export; the message is shown after the dialog's "Export failed: " prefix.
class ExportError : public std::runtime_error {
  public:
    explicit ExportError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tilora
