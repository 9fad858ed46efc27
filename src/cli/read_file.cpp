/*
 * Reads a file in binary mode into memory in one go.
 */
#include "cli/read_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tilora::cli {

Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // errno is read right after the failed open, before another call can change it.
    if (!in)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace tilora::cli
