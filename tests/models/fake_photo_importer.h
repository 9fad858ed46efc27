#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/photo_importer.h"

namespace tilora::testing {

// The callbacks the model handed to the importer, kept outside the importer so a test can answer
// them after the model (and with it the importer) is gone.
struct PendingImports {
    std::vector<PhotoImporter::PhotosCallback> files;
    std::vector<PhotoImporter::PhotoCallback> urls;
    std::vector<PhotoImporter::ErrorCallback> failures;
    std::vector<std::string> requestedUrls;
};

// Answers nothing by itself: the test calls the stored callbacks when it wants the import to end.
class FakePhotoImporter final : public PhotoImporter {
  public:
    explicit FakePhotoImporter(std::shared_ptr<PendingImports> pending)
        : pending_(std::move(pending)) {}

    void pickFromFiles(PhotosCallback done, ErrorCallback failed) override {
        pending_->files.push_back(std::move(done));
        pending_->failures.push_back(std::move(failed));
    }
    void fromUrl(const std::string& url, PhotoCallback done, ErrorCallback failed) override {
        pending_->requestedUrls.push_back(url);
        pending_->urls.push_back(std::move(done));
        pending_->failures.push_back(std::move(failed));
    }

  private:
    std::shared_ptr<PendingImports> pending_;
};

// Answers at once, from within the call, with what the test prepared.
class ImmediatePhotoImporter final : public PhotoImporter {
  public:
    ImmediatePhotoImporter(std::vector<PhotoPtr> files, PhotoPtr url)
        : files_(std::move(files)), url_(std::move(url)) {}

    void pickFromFiles(PhotosCallback done, ErrorCallback) override { done(files_); }
    void fromUrl(const std::string&, PhotoCallback done, ErrorCallback) override { done(url_); }

  private:
    std::vector<PhotoPtr> files_;
    PhotoPtr url_;
};

inline PhotoPtr makePhoto(const std::string& id, std::int64_t width = 4000,
                          std::int64_t height = 3000) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = "jpg";
    p->pixelWidth = width;
    p->pixelHeight = height;
    return p;
}

}  // namespace tilora::testing
