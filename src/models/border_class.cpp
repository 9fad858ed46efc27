/*
 * Supplies the built-in border style, converts colours to and from hexadecimal text, and looks
 * classes up by id in list order. withDefault starts a registry that already has its default
 * class; resolve falls back to that class for an unknown id, while find reports null. A match is
 * the registry's own object, so changes to it show wherever it is held, and clone is the way to
 * separate them.
 */
#include "models/border_class.h"

#include <cctype>
#include <cstdio>

namespace tilora {

BorderClass BorderClass::defaultClass() {
    return BorderClass{defaultId, "Default", 3.0, 0xFF1A1A1A, false};
}

Argb BorderClass::_parseColor(const std::string& text) {
    std::string hex = text;
    if (auto pos = hex.find('#'); pos != std::string::npos)
        hex.erase(pos, 1);
    // The text is read as a 64-bit integer and the colour is its low 32 bits.
    std::size_t start = 0;
    // Leading zeros are skipped so that they don't count towards the 16 digits that fit into 64
    // bits. The last character always stays, so "0" still parses as 0.
    while (start + 1 < hex.size() && hex[start] == '0')
        ++start;
    const std::string digits = hex.substr(start);
    if (digits.empty() || digits.size() > 16) {
        throw FormatError("Ungültige Farbe: \"" + text + "\"");
    }
    std::uint64_t value = 0;
    for (char ch : digits) {
        // The cast matters because isxdigit is undefined for negative char values, which non-ASCII
        // text can contain.
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            throw FormatError("Ungültige Farbe: \"" + text + "\"");
        }
        const int digit = std::isdigit(static_cast<unsigned char>(ch))
                              ? ch - '0'
                              : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
        // Each digit moves the value up four bits: "1F" gives 1, then 16 + 15 = 31.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    // Digits beyond the lowest eight are dropped: "#1FF000000" yields 0xFF000000.
    return static_cast<Argb>(value & 0xFFFFFFFFu);
}

std::string BorderClass::formatColor(Argb color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(color));
    return buf;
}

BorderClassRegistry BorderClassRegistry::withDefault() {
    BorderClassRegistry r;
    r.classes.push_back(std::make_shared<BorderClass>(BorderClass::defaultClass()));
    return r;
}

const BorderClass& BorderClassRegistry::defaultClass() const {
    for (const auto& c : classes) {
        if (c->id == BorderClass::defaultId)
            return *c;
    }
    // Unreachable while the invariant holds; a stand-in keeps callers safe if it ever breaks.
    static const BorderClass fallback = BorderClass::defaultClass();
    // Being static, it outlives the call, so the returned reference stays valid.
    return fallback;
}

const BorderClass& BorderClassRegistry::resolve(const std::string& id) const {
    for (const auto& c : classes) {
        if (c->id == id)
            return *c;
    }
    return defaultClass();
}

BorderClassPtr BorderClassRegistry::find(const std::string& id) const {
    for (const auto& c : classes) {
        if (c->id == id)
            return c;
    }
    return nullptr;
}

BorderClassRegistry BorderClassRegistry::clone() const {
    BorderClassRegistry r;
    for (const auto& c : classes)
        r.classes.push_back(std::make_shared<BorderClass>(*c));
    return r;
}

}  // namespace tilora
