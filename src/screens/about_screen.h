#pragma once

#include "widgets/controls/screen.h"

class QLabel;
class QToolButton;

namespace tilora {

class AppBar;

// Product name, maker, version, description, terms of use and the way to the libraries' licenses.
class AboutScreen : public Screen {
    Q_OBJECT
  public:
    explicit AboutScreen(QWidget* parent = nullptr);

    // Pushes the page over the current one and returns at once.
    static void open(QWidget* context);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void _retranslate();

    AppBar* appBar_ = nullptr;
    QLabel* maker_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* licenseHeading_ = nullptr;
    QLabel* legalNotice_ = nullptr;
    QToolButton* licensesButton_ = nullptr;
};

}  // namespace tilora
