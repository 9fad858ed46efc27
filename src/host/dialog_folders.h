#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace tilora {

// Where a file dialog starts: photos in the user's Pictures folder; projects and exports in the
// folder last used for them, else Documents. Never the process's working directory: a program
// started from a launcher has one the user never chose.
class DialogFolders {
  public:
    enum class Kind { photos, projects, exports };
    // The user's standard folders; an empty or missing one is passed over.
    struct Places {
        QString pictures;
        QString documents;
        QString home;
    };

    DialogFolders(QSettings& settings, Places places);
    // The desktop's folders (XDG user directories).
    static Places systemPlaces();

    // What a dialog with these extensions is for: a project file, photos, or (saving anything
    // else) an export.
    static Kind kindOf(const QStringList& extensions, bool saving);

    // An existing folder, always absolute.
    QString startFolder(Kind kind) const;
    // The user chose path (a file, or a folder) in a dialog of this kind.
    void remember(Kind kind, const QString& path);

  private:
    static QString _key(Kind kind);
    QString _fallback(Kind kind) const;

    QSettings& settings_;
    Places places_;
};

}  // namespace tilora
