#pragma once

#include <cstdint>

namespace tilora {

// What the file system says of a file at one moment: which file it is (device and inode) and the
// marks a change leaves on it. Two readings that differ mean that someone wrote, replaced or
// touched the file in between; equal ones do not prove that nobody did, as a program may set the
// modification time back, but then the change time still moves.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    bool sameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    // The same file with the size and modification time it had: what a text editor compares
    // before it saves over a file. The change time is left out, as renaming a hard link or
    // changing permissions moves it without touching the content.
    bool looksUnchanged(const FileIdentity& other) const {
        return sameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
    // Nothing at all has happened to the file: its bytes may be trusted as they were read.
    bool untouched(const FileIdentity& other) const {
        return looksUnchanged(other) && changedSeconds == other.changedSeconds &&
               changedNanoseconds == other.changedNanoseconds;
    }
};

}  // namespace tilora
