#pragma once

#include <QString>

namespace tilora {

// The desktop's file manager, showing a file the application has just written.
class FileManager {
  public:
    // Opens the file's folder with the file selected (the freedesktop FileManager1 service that
    // Files, Dolphin, Nemo, Thunar and others provide), or, where no file manager offers that,
    // just the folder through the desktop's handler for folders. Returns at once.
    static void showFile(const QString& path);
};

}  // namespace tilora
