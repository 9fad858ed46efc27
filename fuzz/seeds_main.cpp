// The seed writer of one fuzz target: `NAME_seeds DIR` writes the target's seed inputs into DIR.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "fuzz_target.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        tilora::fuzz::writeSeeds(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
