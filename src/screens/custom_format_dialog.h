#pragma once

#include <QDialog>
#include <optional>

#include "models/paper_format.h"

class QLineEdit;
class QPushButton;

namespace tilora {

// Asks for a page size in millimetres. "Create" closes only with two finite sizes above zero;
// anything else leaves the dialog open without a word.
class CustomFormatDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CustomFormatDialog(QWidget* parent = nullptr);

    // The base (portrait) sizes as entered; set once the dialog was accepted.
    const std::optional<PaperFormat>& format() const { return format_; }

    // Either decimal mark, surrounding blanks and an exponent are accepted.
    static std::optional<double> parseSize(const QString& text);

    QLineEdit* widthField() const { return width_; }
    QLineEdit* heightField() const { return height_; }
    QPushButton* createButton() const { return create_; }

  private:
    void _create();

    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QPushButton* create_ = nullptr;
    std::optional<PaperFormat> format_;
};

}  // namespace tilora
