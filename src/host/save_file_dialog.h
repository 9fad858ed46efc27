#pragma once

#include <QFileDialog>
#include <QStringList>
#include <functional>

namespace tilora {

// The save dialog of one file type. A name typed without an extension gets the type's first one
// before the dialog looks for a file to replace (so "trip" replaces "trip.tilora" only after the
// usual question); a name with another extension is kept only when the user says so, and the
// dialog stays open when the user would rather type the name again.
class SaveFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    enum class NameChoice { addExtension, keepName, retype };
    // Asks about name (the file name only), which ends in another extension than the type's.
    using Ask = std::function<NameChoice(QWidget* parent, const QString& name,
                                         const QString& typeExtension)>;

    // extensions without dots; empty: any name, as typed.
    SaveFileDialog(QWidget* parent, const QStringList& extensions);

    // Tests answer the question themselves; by default a message box asks.
    void setAsk(Ask ask) { ask_ = std::move(ask); }
    static NameChoice askWithMessageBox(QWidget* parent, const QString& name,
                                        const QString& typeExtension);

  public slots:
    void accept() override;

  private:
    QStringList extensions_;
    Ask ask_;
};

}  // namespace tilora
