#pragma once

// Helpers shared by the project-file tests: sample models, archives made from raw JSON, a
// scratch folder and shell commands for the external ZIP tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/collage_model.h"

namespace tilora::testsupport {

// A landscape custom page with a nested layout: t1 (p1) | [t2 (p2) / t3 empty] | t4 (p1), an
// extra border class, 600 DPI, and an unused library photo p9 listed first.
struct SampleModel {
    SampleModel();
    CollageModel model;
    PhotoPtr p1, p2, unused;
};

PhotoPtr makePhoto(const std::string& id, const std::string& extension, std::size_t size,
                   std::uint8_t seed);

// An archive made by our writer from the given document text and entries (name, content).
Bytes archiveOf(const std::string& projectJson,
                const std::vector<std::pair<std::string, Bytes>>& entries = {});

// A readable dump of everything a ProjectData carries, photos with their bytes in hex, for
// comparing two reads in one assertion.
std::string describe(const ProjectData& data);

// Raw DEFLATE of data at the given level, as a ZIP entry holds it.
Bytes deflateRaw(const Bytes& data, int level = 1);

// One entry of a hand-made archive whose header fields a test controls, also nonsense ones.
struct RawEntry {
    std::string name;
    Bytes payload;  // the bytes after the local header, exactly as stored
    std::uint64_t uncompressedSize = 0;
    std::uint16_t method = 8;
    std::uint16_t flags = 0x0800;
    // Sizes and offset as 0xFFFFFFFF in the directory, the real values in a ZIP64 extra field.
    bool zip64 = false;
    // The CRC-32 in both headers; by default that of the content the payload holds.
    std::optional<std::uint32_t> crc = std::nullopt;
};

// Archive of the entries; zip64End adds a ZIP64 end record and locator.
Bytes rawZip(const std::vector<RawEntry>& entries, bool zip64End = false);

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const Bytes& bytes) const;
    Bytes read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Runs a shell command; returns its exit status and (when wanted) its standard output.
int run(const std::string& command, std::string* output = nullptr);

}  // namespace tilora::testsupport
