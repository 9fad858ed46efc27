#pragma once

#include <stdexcept>

namespace tilora {

// A document that is well-formed JSON but not what the reader expects (an unknown node type, a
// colour that does not parse, a newer schema, a broken tree).
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A required key that is missing or holds a value of the wrong JSON type.
class TypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tilora
