#pragma once

#include <string>
#include <vector>

namespace tilora {

// UTF-16 text as UTF-8, reading at most 32767 code units. Text that is not valid UTF-16 (an
// unpaired surrogate) gives an empty string.
std::string utf8FromUtf16(const wchar_t* text);

// The arguments of a command line, split by the system's rules, without the program name and
// converted to UTF-8. An argument that cannot be converted stays in its place as an empty string;
// a command line that cannot be split gives no arguments.
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

}  // namespace tilora
