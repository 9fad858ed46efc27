#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tilora {

// A modal dialog drawn inside the main window: a dimming barrier over the whole window with a
// card in the middle. The barrier takes all pointer input while it is open; a click on it, or
// Escape, dismisses the dialog like its cancel action. The keyboard stays inside too: Tab and
// Shift+Tab cycle through the dialog's own controls, and focus that lands behind the topmost
// open dialog is taken back, so no key reaches the screen underneath. Deletes itself after
// closing.
class OverlayDialog : public QWidget {
    Q_OBJECT
  public:
    explicit OverlayDialog(QWidget* context);
    ~OverlayDialog() override;

    void setTitle(const QString& title);
    // The content area between title and actions.
    QVBoxLayout* body() const { return body_; }
    // Action buttons, left to right at the bottom right; filled is the emphasised one.
    QPushButton* addAction(const QString& text, bool filled, std::function<void()> onClick);

    // Shows the dialog over the window of the context given at construction.
    void open();
    // Closes without an answer (barrier click, Escape, Cancel).
    void dismiss();
    // Closes; closed() follows and the dialog deletes itself later.
    void closeDialog();
    bool isClosed() const { return closed_; }

    // The dialogs open in the window of anyWidget, topmost last.
    static OverlayDialog* topmost(const QWidget* anyWidget);

  signals:
    void dismissed();
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    class Card;
    // The controls Tab visits, in focus-chain order.
    QList<QWidget*> _focusable() const;
    void _focusChanged(QWidget* now);
    QPointer<QWidget> host_;
    Card* card_;
    QLabel* title_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
    QPointer<QWidget> lastFocus_;
    QMetaObject::Connection focusWatch_;  // inside the dialog, to return to
    bool closed_ = false;
};

}  // namespace tilora
