#pragma once

#include <QMainWindow>

#include "app/app_entry.h"

namespace tilora {

// The top-level window. Closing it asks the application first (unsaved changes); a cancelled
// answer keeps it open.
class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setExitQuestion(decltype(TiloraStartup::requestExit) requestExit) {
        requestExit_ = requestExit;
    }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    static void _answer(void* context, int exit);

    decltype(TiloraStartup::requestExit) requestExit_ = nullptr;
    bool asking_ = false;
    bool exitApproved_ = false;
};

}  // namespace tilora
