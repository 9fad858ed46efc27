// Reading project.json: time per megabyte of the shapes a hostile or a large document takes (one
// object with very many keys, long arrays, deep nesting), for the reader the project file uses
// next to parsing into the insertion-ordered type that writing needs. Run by hand:
//   build/bench/json_read_bench [MEGABYTES]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "project/project_json.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string wideObject(std::size_t bytes) {
    std::string s = "{";
    for (std::size_t i = 0; s.size() < bytes; ++i)
        s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    return s + "}";
}

std::string longArray(std::size_t bytes) {
    std::string s = "[";
    for (std::size_t i = 0; s.size() < bytes; ++i)
        s += i ? ",0.5" : "0.5";
    return s + "]";
}

// Nested as deep as the reader accepts, repeated side by side until the size is reached.
std::string deepNesting(std::size_t bytes) {
    const int depth = tilora::projectjson::kMaxJsonDepth - 2;
    const std::string one = std::string(static_cast<std::size_t>(depth), '[') +
                            std::string(static_cast<std::size_t>(depth), ']');
    std::string s = "[";
    while (s.size() < bytes) {
        if (s.size() > 1)
            s += ',';
        s += one;
    }
    return s + "]";
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
    struct Shape {
        const char* name;
        std::string text;
    } shapes[] = {
        {"wide object", wideObject(bytes)},
        {"long array", longArray(bytes)},
        {"deep nesting", deepNesting(bytes)},
    };
    std::printf("%-14s %10s %16s %16s %8s\n", "shape", "MB", "reader s/MB", "ordered s/MB",
                "ratio");
    for (const auto& shape : shapes) {
        const double mb = static_cast<double>(shape.text.size()) / (1024 * 1024);
        std::size_t sink = 0;
        // Best of three each, alternating, so warm-up and a busy machine weigh on both alike.
        double ours = 1e30;
        double ordered = 1e30;
        for (int round = 0; round < 3; ++round) {
            ours = std::min(
                ours, secondsOf([&] { sink += tilora::projectjson::parse(shape.text).size(); }));
            ordered = std::min(ordered,
                               secondsOf([&] { sink += tilora::Json::parse(shape.text).size(); }));
        }
        if (sink == 0)
            return 1;
        std::printf("%-14s %10.2f %16.4f %16.4f %7.1fx\n", shape.name, mb, ours / mb, ordered / mb,
                    ordered / ours);
    }
    return 0;
}
