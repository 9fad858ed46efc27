/*
 * Turns a UTF-16 command line into UTF-8 arguments: the system splits it, then each piece is
 * converted on its own.
 */
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>
#include <wchar.h>

namespace tilora {

namespace {
constexpr std::size_t kMaxArgumentUnits = 32767;
}

std::string utf8FromUtf16(const wchar_t* text) {
    if (!text) {
        return {};
    }
    // The cap bounds the scan and keeps the length within int.
    const int length = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
    if (length == 0) {
        return {};
    }
    // This first call only measures. As the length is passed explicitly, size counts no
    // terminating null, and the string below fits exactly.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size,
                            nullptr, nullptr) != size) {
        return {};
    }
    return result;
}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments) {
        return {};
    }
    std::vector<std::string> result;
    // The first element is the program itself.
    for (int i = 1; i < count; ++i) {
        result.push_back(utf8FromUtf16(arguments[i]));
    }
    // The array and its texts are one block, so a single free releases both.
    LocalFree(arguments);
    return result;
}

}  // namespace tilora
