#include "host/main_window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

namespace tilora {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tilora"));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (exitApproved_ || !requestExit_) {
        event->accept();
        return;
    }
    event->ignore();
    if (asking_)
        return;
    asking_ = true;
    // The context outlives the question: the answer may come after a dialog, and the window only
    // goes away once it was approved.
    requestExit_(&MainWindow::_answer, this);
}

void MainWindow::_answer(void* context, int exit) {
    auto* window = static_cast<MainWindow*>(context);
    window->asking_ = false;
    if (!exit)
        return;
    window->exitApproved_ = true;
    QTimer::singleShot(0, window, &QWidget::close);
}

}  // namespace tilora
