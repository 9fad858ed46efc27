#pragma once

#include <stdexcept>
#include <string>

namespace tilora {

// Bytes that are not a ZIP archive we can read: damaged, truncated, or asking for more than we
// are willing to inflate.
class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    // An archive whose structure or data contradict themselves; `what` names the part.
    [[noreturn]] static void damaged(const std::string& what) {
        throw ZipError("Beschädigtes ZIP-Archiv: " + what + ".");
    }

    // What reading one entry's data can find, worded once for every reader of it.
    [[noreturn]] static void cannotInflate() { throw ZipError("Entpacken nicht möglich."); }
    [[noreturn]] static void sizesDisagree(const std::string& entry) {
        damaged("Größen des Eintrags \"" + entry + "\" widersprechen sich");
    }
    [[noreturn]] static void longerThanClaimed(const std::string& entry) {
        throw ZipError("Eintrag \"" + entry + "\" ist größer als angegeben.");
    }
    [[noreturn]] static void shorterThanClaimed(const std::string& entry) {
        damaged("Eintrag \"" + entry + "\" ist kleiner als angegeben");
    }
    [[noreturn]] static void invalidData(const std::string& entry) {
        damaged("Daten des Eintrags \"" + entry + "\" sind ungültig");
    }
    [[noreturn]] static void cutShort(const std::string& entry) {
        damaged("Daten des Eintrags \"" + entry + "\" sind abgeschnitten");
    }
    [[noreturn]] static void wrongChecksum(const std::string& entry) {
        damaged("Prüfsumme des Eintrags \"" + entry +
                "\" stimmt nicht, sein Inhalt ist beschädigt");
    }
};

}  // namespace tilora
