/*
 * Builds the paths the engine starts with from the folder of the running executable instead of the
 * current directory, and falls back to the data folder as given when that folder cannot be found.
 */
#include "project_description.h"

#include <windows.h>

namespace tilora {

namespace {

std::wstring executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A result as long as the buffer means the path was cut off, so only a shorter one is
        // accepted; otherwise the buffer doubles, from 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

ProjectDescription ProjectDescription::forDataFolder(const std::wstring& dataFolder,
                                                     std::vector<std::string> arguments) {
    const std::wstring folder = executableFolder();
    const std::wstring data = folder.empty() ? dataFolder : folder + L"\\" + dataFolder;
    ProjectDescription project;
    project.dataFolder = data;
    project.assetFolder = data + L"\\assets";
    project.icuDataPath = data + L"\\icudtl.dat";
    project.applicationCodePath = data + L"\\app.so";
    project.entryPointArguments = std::move(arguments);
    return project;
}

}  // namespace tilora
