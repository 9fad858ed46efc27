#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "models/document_error.h"

namespace tilora {

// 32-bit ARGB, alpha in the top byte.
using Argb = std::uint32_t;

// A named style for gaps: width in millimetres and colour.
struct BorderClass {
    std::string id;
    std::string name;
    double width = 0;
    Argb color = 0;
    bool deletable = true;

    static constexpr const char* defaultId = "default";
    static BorderClass defaultClass();

    // "#AARRGGBB" (the first "#" removed, the rest hexadecimal); six digits read with alpha 0.
    static Argb _parseColor(const std::string& text);
    static std::string formatColor(Argb color);
};

using BorderClassPtr = std::shared_ptr<BorderClass>;

// The ordered list of classes; exactly one has the id "default".
class BorderClassRegistry {
  public:
    std::vector<BorderClassPtr> classes;

    static BorderClassRegistry withDefault();

    const BorderClass& defaultClass() const;
    // The first class with this id, else the default class.
    const BorderClass& resolve(const std::string& id) const;
    // The first class with this id, or null.
    BorderClassPtr find(const std::string& id) const;

    // Deep copy: new class objects with the same values (for work that must not share state).
    BorderClassRegistry clone() const;
};

}  // namespace tilora
