#pragma once

#include <QString>
#include <vector>

#include "widgets/controls/screen.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tilora {

class AppBar;

// The standard license page: every library built into the application with its copyright notice
// and license terms, as the installed packages ship them.
class LicensesScreen : public Screen {
    Q_OBJECT
  public:
    struct Entry {
        QString library;  // "Qt 6 Base"
        QString package;  // "libqt6core6"
        QString text;
    };

    explicit LicensesScreen(QWidget* parent = nullptr);

    // The entries collected at build time, in the order listed there.
    static std::vector<Entry> entries();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void _retranslate();

    AppBar* appBar_ = nullptr;
    QLabel* legalNotice_ = nullptr;
    QLabel* intro_ = nullptr;
    QPushButton* aboutQt_ = nullptr;
    QListWidget* list_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace tilora
