/*
 * Checks how `MainWindow` handles a close request when an exit question must be answered first.
 * The question is asynchronous: `close()` returns false at once, and the answer comes later
 * through a function pointer and a context that the window handed out. `ExitQuestion` keeps both
 * in static fields, which `init` clears before each test.
 */
#include <QApplication>
#include <QTest>

#include "host/main_window.h"

using namespace tilora;

namespace {

// Plays the application's side of the exit question: keeps the answer for the test to give.
struct ExitQuestion {
    static inline int asked = 0;
    static inline void (*answer)(void*, int) = nullptr;
    static inline void* context = nullptr;
    // A plain function pointer cannot carry state of its own, which is why the fields are static.
    static void ask(void (*a)(void*, int), void* c) {
        ++asked;
        answer = a;
        context = c;
    }
    // Drops the pointers of the previous test, whose window no longer exists.
    static void reset() {
        asked = 0;
        answer = nullptr;
        context = nullptr;
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { ExitQuestion::reset(); }

    void cancelledExitKeepsWindowOpen() {
        MainWindow window;
        window.setExitQuestion(&ExitQuestion::ask);
        window.show();
        QVERIFY(!window.close());
        QCOMPARE(ExitQuestion::asked, 1);
        ExitQuestion::answer(ExitQuestion::context, 0);
        // Gives a close that was wrongly queued the chance to happen before the window is checked.
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
        // The next close request asks again.
        QVERIFY(!window.close());
        QCOMPARE(ExitQuestion::asked, 2);
    }

    void approvedExitClosesOnceAnswered() {
        MainWindow window;
        window.setExitQuestion(&ExitQuestion::ask);
        window.show();
        QVERIFY(!window.close());
        QVERIFY(!window.close());  // while the question is open, nobody is asked twice
        QCOMPARE(ExitQuestion::asked, 1);
        QVERIFY(window.isVisible());
        ExitQuestion::answer(ExitQuestion::context, 1);
        // The window may close from the event loop and not inside the answer, hence the waiting
        // check.
        QTRY_VERIFY(!window.isVisible());
        // Closing after approval must not raise the question a second time.
        QCOMPARE(ExitQuestion::asked, 1);
    }

    void titleAndNoQuestionWithoutApplication() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QString("Tilora"));
        window.show();
        // With no question set, the first request is granted immediately.
        QVERIFY(window.close());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
