#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/controls/app_lifecycle.h"

class QWidget;

namespace tilora {

// The long operations of one screen. One runs at a time; while it runs the screen takes no input
// and a spinner over it says why. A request to close the window that comes meanwhile is held, and
// so is a request to leave the screen; once the operation has ended, however it ended, each is
// asked again, in the order they came, so whatever guards the window or the screen then answers
// it (with its unsaved-changes question where the document is unsaved). The keyboard focus that
// the disabled screen had to give up comes back when the operation ends, so the keys work on
// where they worked before.
class BusyWork : public QObject {
    Q_OBJECT
  public:
    enum class Operation { save, open, arrange, exportFile, print };

    // Ends the operation it was handed out for; later calls do nothing. Work that is dropped
    // without an answer leaves the screen busy, as it would leave a file half-written: every
    // flow ends its ticket on each way out, on the UI thread.
    class Ticket {
      public:
        explicit Ticket(BusyWork* owner) : owner_(owner) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        void end();

      private:
        QPointer<BusyWork> owner_;
    };

    // Disables screen (and shows the spinner over it) while an operation runs.
    explicit BusyWork(QWidget* screen);
    // Requests to close the window that still wait are asked again; requests to leave are dropped.
    ~BusyWork() override;

    // The owner of the nearest screen that holds widget or is widget; null when none has one.
    static BusyWork* of(const QWidget* widget);

    std::optional<Operation> running() const { return running_; }
    bool isBusy() const { return running_.has_value(); }

    // Starts operation: null (and nothing changes) while another one runs.
    std::shared_ptr<Ticket> begin(Operation operation);

    // Runs request now when nothing runs, otherwise once the running operation has ended.
    void whenIdle(std::function<void()> request);

  signals:
    void busyChanged(bool busy);

  private:
    void _end();
    void _onExitRequested(AppLifecycle::Answer answer);

    void _restoreFocus();

    QWidget* screen_;
    QWidget* overlay_ = nullptr;
    QPointer<QWidget> focus_;
    std::optional<Operation> running_;
    std::optional<AppLifecycle::HandlerId> exitGuard_;
    std::vector<AppLifecycle::Answer> exitWaiting_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace tilora
