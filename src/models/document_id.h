#pragma once

#include <string>

namespace tilora {

// A new id for something in a document: the kind's letter ("t" tile, "g" generated tile, "p"
// photo), the wall-clock time in microseconds since 1970, "_" and a counter of this process, so
// two ids made in the same microsecond still differ.
std::string newDocumentId(char kind);

}  // namespace tilora
