/*
 * Checks how a running operation blocks its screen and holds back requests to leave. begin() hands
 * out a ticket, and ending that ticket enables the screen again and releases what was waiting:
 * closes requested through AppLifecycle and callbacks given to whenIdle(). The tests count calls
 * as well as results, because each request must be answered exactly once, even when a ticket is
 * ended twice or the screen is deleted first.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/controls/app_lifecycle.h"
#include "widgets/controls/busy_work.h"

namespace tilora {
namespace {

// A screen with its owner, guarded the way an editor guards its document: the screen's own exit
// handler answers with what `exitAnswer` says.
struct Guarded {
    Guarded() : busy(new BusyWork(&screen)) {
        handler = AppLifecycle::addExitHandler([this](AppLifecycle::Answer answer) {
            ++screenAsked;
            answer(exitAnswer);
        });
    }
    // The handler captures this, so it has to be unregistered before the object goes; otherwise a
    // later exit request could call into a destroyed fixture.
    ~Guarded() { AppLifecycle::removeExitHandler(handler); }

    // Declared before busy, because members are initialised in this order and BusyWork receives a
    // pointer to the screen.
    QWidget screen;
    BusyWork* busy;
    AppLifecycle::HandlerId handler;
    // Read when the handler is asked, not when it is registered, so a test can change it while a
    // close is being held.
    bool exitAnswer = true;
    int screenAsked = 0;
};

TEST(BusyWork, OneOperationAtATimeWithTheScreenDisabled) {
    Guarded g;
    EXPECT_FALSE(g.busy->isBusy());
    auto ticket = g.busy->begin(BusyWork::Operation::save);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(g.busy->running(), BusyWork::Operation::save);
    EXPECT_FALSE(g.screen.isEnabled());
    EXPECT_EQ(g.busy->begin(BusyWork::Operation::arrange), nullptr);
    EXPECT_EQ(g.busy->running(), BusyWork::Operation::save) << "a refused start changes nothing";
    ticket->end();
    EXPECT_FALSE(g.busy->isBusy());
    EXPECT_TRUE(g.screen.isEnabled());
    ticket->end();  // a second end does nothing
    auto next = g.busy->begin(BusyWork::Operation::arrange);
    EXPECT_TRUE(next);
}

// The expected answers mix true and false to show that a held close passes on the screen's own
// answer and not a fixed one.
TEST(BusyWork, EveryKindOfOperationAnswersAHeldCloseOnceWhenItEnds) {
    struct Case {
        const char* name;
        BusyWork::Operation operation;
        bool screenAnswer;
    };
    const Case cases[] = {
        {"save", BusyWork::Operation::save, true},
        {"open", BusyWork::Operation::open, true},
        {"arrange", BusyWork::Operation::arrange, false},
        {"export", BusyWork::Operation::exportFile, true},
        {"print", BusyWork::Operation::print, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        g.exitAnswer = c.screenAnswer;
        auto ticket = g.busy->begin(c.operation);
        // A list instead of a single bool, so that a second answer to the same request would show.
        std::vector<bool> answers;
        AppLifecycle::requestExit([&](bool exit) { answers.push_back(exit); });
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(g.screenAsked, 0) << "the screen is not asked while the operation runs";
        ticket->end();
        EXPECT_EQ(answers, std::vector<bool>{c.screenAnswer});
        EXPECT_EQ(g.screenAsked, 1);
        // Ending the ticket again and then destroying it must not deliver the held answer a second
        // time.
        ticket->end();
        ticket.reset();
        EXPECT_EQ(answers.size(), 1u);
        // Idle again: the next close goes straight to the screen.
        AppLifecycle::requestExit([&](bool exit) { answers.push_back(exit); });
        EXPECT_EQ(answers.size(), 2u);
        EXPECT_EQ(g.screenAsked, 2);
    }
}

TEST(BusyWork, RequestsToLeaveWaitInOrderAndGoWithTheOwner) {
    Guarded g;
    std::vector<std::string> calls;
    // With nothing running, the callback runs inside whenIdle() itself, before the next line.
    g.busy->whenIdle([&] { calls.push_back("now"); });
    EXPECT_EQ(calls, std::vector<std::string>{"now"});
    auto ticket = g.busy->begin(BusyWork::Operation::save);
    g.busy->whenIdle([&] { calls.push_back("first"); });
    g.busy->whenIdle([&] { calls.push_back("second"); });
    EXPECT_EQ(calls.size(), 1u);
    ticket->end();
    EXPECT_EQ(calls, (std::vector<std::string>{"now", "first", "second"}));

    // The screen goes away while its operation runs: a held close is asked of whoever guards the
    // window now, a held request to leave is dropped.
    auto* screen = new QWidget;
    // This screen has its own BusyWork and no exit handler. The handler of g is still registered
    // and is the guard that remains after the deletion.
    auto* busy = new BusyWork(screen);
    auto running = busy->begin(BusyWork::Operation::save);
    std::optional<bool> answer;
    AppLifecycle::requestExit([&](bool exit) { answer = exit; });
    bool left = false;
    busy->whenIdle([&] { left = true; });
    // Set after the close was requested: getting false shows that the guard is asked at deletion
    // time, not earlier.
    g.exitAnswer = false;
    delete screen;
    EXPECT_EQ(answer, false) << "asked of the remaining guard";
    EXPECT_FALSE(left);
    running->end();  // the owner is gone: nothing happens
}

TEST(BusyWork, OwnerIsFoundFromAnyWidgetOfItsScreen) {
    QWidget window;
    auto* screen = new QWidget(&window);
    auto* busy = new BusyWork(screen);
    // Two levels below the screen, so the lookup has to climb past a widget that has no BusyWork
    // of its own.
    auto* inner = new QWidget(new QWidget(screen));
    EXPECT_EQ(BusyWork::of(inner), busy);
    EXPECT_EQ(BusyWork::of(screen), busy);
    // The search goes only upwards; a window doesn't find the owner of a screen inside it.
    EXPECT_EQ(BusyWork::of(&window), nullptr);
}

}  // namespace
}  // namespace tilora
