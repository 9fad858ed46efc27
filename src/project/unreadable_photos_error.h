#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tilora {

// A save found photos whose bytes can no longer be read from the file they were opened from (it
// was rewritten, cut short or damaged there): nothing was written in their place, and the file
// being saved was given up. Carries every such photo, so the window can name them all at once.
class UnreadablePhotosError : public std::runtime_error {
  public:
    struct Photo {
        std::string id;
        std::string file;    // the entry that held it
        std::string reason;  // what reading it said
    };

    explicit UnreadablePhotosError(std::vector<Photo> photos)
        : std::runtime_error(describe(photos)), photos_(std::move(photos)) {}

    const std::vector<Photo>& photos() const { return photos_; }

  private:
    static std::string describe(const std::vector<Photo>& photos) {
        std::string text = "Fotos nicht mehr lesbar:";
        for (const Photo& p : photos)
            text += " " + p.file + " (" + p.reason + ")";
        return text;
    }

    std::vector<Photo> photos_;
};

}  // namespace tilora
