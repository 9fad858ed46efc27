#pragma once

#include <string>
#include <vector>

namespace tilora::cli {

// Exit codes shared by every command.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Thrown by a command for wrong usage; main prints the message and the command's usage.
struct UsageError {
    std::string message;
};

struct Command {
    const char* name;
    const char* usage;    // one line: "collage -o OUT.tilora [...] PHOTO..."
    const char* summary;  // what it does, for --help
    int (*run)(const std::vector<std::string>& args);
};

// Each command's source file registers itself with a static CommandRegistration.
std::vector<Command>& commands();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { commands().push_back(command); }
};

}  // namespace tilora::cli
