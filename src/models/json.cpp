/*
 * Checked access to the fields of a JSON object. The required readers go through requireKey, then
 * test the JSON type and convert; the optional ones look the key up themselves, so that a missing
 * key or null can become nullopt. A failed check ends in a TypeError with German text. References
 * returned here point into the caller's document, which must outlive them.
 */
#include "models/json.h"

#include <cmath>
#include <limits>

namespace tilora::jsonread {

namespace {

[[noreturn]] void fail(const char* key, const char* expected) {
    throw TypeError(std::string("Ungültiges Feld \"") + key + "\": " + expected + " erwartet");
}

}  // namespace

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw TypeError(std::string("Ungültiger Wert für ") + what + ": Objekt erwartet");
    }
    return value;
}

const Json& requireKey(const Json& object, const char* key) {
    // On a value that is not an object, find() gives end(), so it is reported as a missing field.
    auto it = object.find(key);
    if (it == object.end()) {
        throw TypeError(std::string("Feld \"") + key + "\" fehlt");
    }
    return *it;
}

std::string requireString(const Json& object, const char* key) {
    const Json& value = requireKey(object, key);
    if (!value.is_string())
        fail(key, "Text");
    return value.get<std::string>();
}

double requireNumber(const Json& object, const char* key) {
    const Json& value = requireKey(object, key);
    if (!value.is_number())
        fail(key, "Zahl");
    return value.get<double>();
}

std::int64_t requireInteger(const Json& object, const char* key) {
    const Json& value = requireKey(object, key);
    if (value.is_number_integer()) {
        // 9223372036854775808 parses as unsigned; without this check the conversion would wrap it
        // to a negative number.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(key, "ganze Zahl im gültigen Bereich");
        }
        return value.get<std::int64_t>();
    }
    if (!value.is_number())
        fail(key, "Zahl");
    // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Exactly -2^63 still fits
    // and passes the check below.
    const double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        fail(key, "ganze Zahl im gültigen Bereich");
    }
    return static_cast<std::int64_t>(d);
}

const Json& requireArray(const Json& object, const char* key) {
    const Json& value = requireKey(object, key);
    if (!value.is_array())
        fail(key, "Liste");
    return value;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(key, "Text");
    return it->get<std::string>();
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        fail(key, "Zahl");
    return it->get<double>();
}

}  // namespace tilora::jsonread
