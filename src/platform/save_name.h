#pragma once

#include <QString>
#include <QStringList>

namespace tilora {

// What a name typed in a save dialog becomes for a file of one type. A name without an extension
// gets the type's first one, so "trip" is saved as "trip.tilora" and shows up wherever projects
// are listed; a name with another extension ("poster.jpg" for a PNG) is the user's to decide.
// Extensions are given without dots and compared regardless of case.
class SaveName {
  public:
    // The file name's extension: the letters and digits after its last dot, or empty when it has
    // none ("St. Ives" has none: a space is no part of an extension).
    static QString extensionOf(const QString& path);
    // path with extensions' first one added when the file name has no extension. A trailing dot
    // is dropped first ("trip." becomes "trip.tilora"). Unchanged for an empty list.
    static QString withExtension(const QString& path, const QStringList& extensions);
    // The name's extension when it has one that is none of extensions; empty otherwise.
    static QString otherExtension(const QString& path, const QStringList& extensions);
    // path with the first extension added after whatever it ends in ("poster.jpg.png").
    static QString withAddedExtension(const QString& path, const QStringList& extensions);
};

}  // namespace tilora
