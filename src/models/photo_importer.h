#pragma once

#include <functional>
#include <string>
#include <vector>

#include "models/collage_photo.h"

namespace tilora {

// How the model reaches the photo import (file dialog, download, decoding). The real one lives in
// services; tests hand the model a fake. Callbacks run on the UI thread, after the call returned
// or from within it.
class PhotoImporter {
  public:
    using PhotosCallback = std::function<void(std::vector<PhotoPtr>)>;
    using PhotoCallback = std::function<void(PhotoPtr)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    virtual ~PhotoImporter() = default;

    // Empty list when the dialog was cancelled or nothing could be imported.
    virtual void pickFromFiles(PhotosCallback done, ErrorCallback failed) = 0;
    // Null photo when the downloaded data did not decode; failed() for HTTP and network errors.
    virtual void fromUrl(const std::string& url, PhotoCallback done, ErrorCallback failed) = 0;
    // Files handed over without the dialog (command line, drop, paste), imported as picked files
    // are; files that give no photo are left out. An importer that reads no files says so.
    virtual void fromPaths(const std::vector<std::string>& paths, PhotosCallback done,
                           ErrorCallback failed) {
        (void)paths;
        (void)done;
        if (failed)
            failed("importing files is not available");
    }
    // Image data from elsewhere (the clipboard) with the extension it is encoded in; a null photo
    // when it does not decode.
    virtual void fromBytes(Bytes bytes, const std::string& extension, PhotoCallback done,
                           ErrorCallback failed) {
        (void)bytes;
        (void)extension;
        (void)done;
        if (failed)
            failed("importing image data is not available");
    }
};

}  // namespace tilora
