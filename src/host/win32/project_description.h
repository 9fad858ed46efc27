#pragma once

#include <string>
#include <vector>

namespace tilora {

// What the engine needs to start the application: where its files lie and the arguments for the
// application's entry point.
struct ProjectDescription {
    std::wstring dataFolder;
    std::wstring assetFolder;
    std::wstring icuDataPath;
    std::wstring applicationCodePath;
    std::vector<std::string> entryPointArguments;

    // Paths below `dataFolder`, which is taken relative to the executable's folder.
    static ProjectDescription forDataFolder(const std::wstring& dataFolder,
                                            std::vector<std::string> arguments);
};

}  // namespace tilora
