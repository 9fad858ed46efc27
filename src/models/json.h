#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace tilora {

// Key order is part of the file format, so every JSON value we write keeps insertion order.
using Json = nlohmann::ordered_json;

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

// Tolerant readers shared by every fromJson: any JSON number is accepted where a number is
// expected, a missing or mistyped required key raises TypeError naming the key.
namespace jsonread {

const Json& requireObject(const Json& value, const char* what);
const Json& requireKey(const Json& object, const char* key);
std::string requireString(const Json& object, const char* key);
double requireNumber(const Json& object, const char* key);
// A number converted to a 64-bit integer by dropping the fraction; values outside the range of
// int64 or not finite raise TypeError instead of invoking undefined behaviour.
std::int64_t requireInteger(const Json& object, const char* key);
const Json& requireArray(const Json& object, const char* key);
// Absent or null gives nullopt; any other non-string raises TypeError.
std::optional<std::string> optionalString(const Json& object, const char* key);
// Absent or null gives nullopt; any other non-number raises TypeError.
std::optional<double> optionalNumber(const Json& object, const char* key);

}  // namespace jsonread
}  // namespace tilora
