#pragma once

#include <cstdint>

namespace tilora {

// What one notification of the model is about, so that each view redoes only its share: a
// selection change repaints a frame, it never lays the page out again.
enum class Change : std::uint32_t {
    none = 0,
    layoutStructure = 1u << 0,  // nodes added, removed or replaced
    weights = 1u << 1,          // the flexes of a node
    placement = 1u << 2,        // which photo a tile shows, or its crop
    photos = 1u << 3,           // the photo library
    borderClasses = 1u << 4,    // the classes, or which class a gap uses
    selection = 1u << 5,
    savedState = 1u << 6,  // the unsaved-changes state or the file path
    format = 1u << 7,      // paper format or target resolution
    history = 1u << 8,     // what undo and redo would do
};

// A set of Change values.
class Changes {
  public:
    constexpr Changes() = default;
    constexpr Changes(Change c) : bits_(static_cast<std::uint32_t>(c)) {}  // NOLINT: a set of one

    static constexpr Changes all() { return Changes(0x1FFu); }

    constexpr bool has(Changes other) const { return (bits_ & other.bits_) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr Changes operator|(Changes other) const { return Changes(bits_ | other.bits_); }
    constexpr Changes& operator|=(Changes other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const Changes&) const = default;
    constexpr std::uint32_t bits() const { return bits_; }

  private:
    constexpr explicit Changes(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = 0;
};

constexpr Changes operator|(Change a, Change b) {
    return Changes(a) | Changes(b);
}

// Everything that changes how the page is divided: a view that lays tiles out listens for these.
constexpr Changes kGeometryChanges =
    Change::layoutStructure | Change::weights | Change::borderClasses | Change::format;

}  // namespace tilora
