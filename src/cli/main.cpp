/*
 * Finds the command named by the first argument, runs it with the remaining arguments and turns
 * the outcome into the exit code. No arguments, an unknown command or a UsageError give kUsage;
 * other standard exceptions from a command give kFailed.
 */
#include <algorithm>
#include <exception>
#include <iostream>

#include "cli/cli_command.h"
#include "tilora_version.h"

namespace tilora::cli {

// The list is built on the first call, so it can be used during static initialization, whatever
// order the source files initialize in.
std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

}  // namespace tilora::cli

namespace {

void printHelp(std::ostream& out) {
    out << "Usage: tilora-cli COMMAND [ARGS]\n       tilora-cli --help | --version\n\nCommands:\n";
    // Sorts a copy, so the shared list keeps its order.
    auto all = tilora::cli::commands();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::string(a.name) < std::string(b.name);
    });
    for (const auto& c : all) {
        out << "  " << c.usage << "\n      " << c.summary << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tilora::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return kUsage;
    }
    if (args[0] == "--version") {
        std::cout << "tilora-cli " << TILORA_VERSION << "\n";
        return kOk;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return kOk;
    }
    // The first entry with a matching name wins, and its result ends the program.
    for (const auto& c : commands()) {
        if (args[0] != c.name)
            continue;
        try {
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const UsageError& e) {
            std::cerr << "tilora-cli " << c.name << ": " << e.message << "\nUsage: tilora-cli "
                      << c.usage << "\n";
            return kUsage;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return kFailed;
        }
    }
    std::cerr << "tilora-cli: unknown command \"" << args[0] << "\"\n";
    printHelp(std::cerr);
    return kUsage;
}
