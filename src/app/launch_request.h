#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tilora {

// What the command line asks the application to show first: a project file, or a new project with
// photos, or (neither) the start screen. Paths come back absolute; file: URLs become paths.
struct LaunchRequest {
    std::optional<QString> project;
    QStringList photos;

    // A project wins: the first one is opened and the other arguments are ignored. A project is
    // an argument ending in ".tilora", or a file of any name that holds one (a ZIP archive with
    // project.json). Every other non-empty argument is taken for a photo.
    static LaunchRequest fromArguments(const QStringList& arguments,
                                       const QString& workingDirectory);
};

}  // namespace tilora
