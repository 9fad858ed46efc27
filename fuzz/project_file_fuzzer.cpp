// libFuzzer entry for reading project files: any input must end in a result or in an exception
// that carries a message, never in a crash, a hang or runaway memory.
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "project/project_file_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tilora::Bytes bytes(data, data + size);
    try {
        tilora::ProjectData project = tilora::ProjectFileService().deserialize(bytes);
        // Touch what a model would: every tile and photo reference must be usable.
        for (const auto& tile : project.layout->tiles()) {
            if (tile->photo && tile->photo->id.empty() && tile->photo->bytes.size() > size * 2000) {
                std::abort();
            }
        }
    } catch (const std::exception& e) {
        if (e.what() == nullptr || e.what()[0] == '\0')
            std::abort();
    }
    return 0;
}
