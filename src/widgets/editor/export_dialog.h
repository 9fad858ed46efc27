#pragma once

#include <QFuture>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "export/export_service.h"
#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/overlay_dialog.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tilora {

class BusySpinner;
class SegmentedButton;

// "Export": format, print resolution for images, the colour space and rendering intent, the
// resulting size, and the export itself. The rendering runs off the UI thread; the bytes then go
// through the save dialog. Settings chosen here never reach the document.
class ExportDialog : public OverlayDialog {
    Q_OBJECT
  public:
    // The work behind the Export button; tests pass fakes.
    struct Deps {
        std::function<QFuture<Bytes>(const CollageModel&, ExportFormat, double dpi,
                                     const ColorTarget& color)>
            run;
        std::function<void(Bytes, const QStringList& extensions, const QString& suggestedName,
                           const std::optional<QString>& existing, FileIoService::SaveCallback done,
                           FileIoService::ErrorCallback failed)>
            save;
        // Shows the written file in the desktop's file manager.
        std::function<void(const QString& path)> showInFolder;
        // ExportService::exportAsync, FileIoService::saveBytes and FileManager::showFile.
        static Deps real();
    };

    static ExportDialog* show(QWidget* context, std::shared_ptr<CollageModel> model);
    static ExportDialog* show(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps);

    ExportFormat format() const { return format_; }
    double dpi() const { return dpi_; }
    WorkingSpace workingSpace() const { return space_; }
    RenderingIntent intent() const { return intent_; }
    bool isBusy() const { return busy_; }
    QString infoText() const;

    // Output size in whole pixels: width and height / 25.4 * dpi, halves away from zero.
    static QSize pixels(double widthMm, double heightMm, double dpi);
    static QString extension(ExportFormat format);

  private:
    ExportDialog(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps);
    void _rebuild();
    void _export();

    std::shared_ptr<CollageModel> model_;
    Deps deps_;
    ExportFormat format_ = ExportFormat::png;
    double dpi_;
    // sRGB and relative colorimetric unless the user picks otherwise.
    WorkingSpace space_ = WorkingSpace::srgb;
    RenderingIntent intent_ = RenderingIntent::relativeColorimetric;
    bool busy_ = false;
    // The busy work of the screen the dialog was opened from, when it has one.
    QPointer<BusyWork> busyWork_;

    SegmentedButton* formats_;
    QComboBox* dpiBox_;
    QComboBox* spaceBox_;
    QComboBox* intentBox_;
    QLabel* info_;
    QPushButton* cancel_;
    QPushButton* export_;
    BusySpinner* spinner_;
};

}  // namespace tilora
