#pragma once

#include <QString>

#include "models/border_class.h"

namespace tilora {

// The name of a border class as the user reads it. The document stores the default class's
// name in English ("Default"), whatever the language it was made in; shown, that name follows
// the interface's language. A name the user or a file gave is shown as it is.
class BorderClassName {
  public:
    static QString of(const BorderClass& cls);
};

}  // namespace tilora
