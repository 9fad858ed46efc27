// The recent projects: the list kept in the settings, its rows on the start screen, and the start
// screen noting the projects that are opened and saved.

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>

#include "l10n/app_localizations_en.h"
#include "models/collage_model.h"
#include "platform/recent_projects.h"
#include "project/project_file_service.h"
#include "screen_fakes.h"
#include "screens/collage_editor_screen.h"
#include "screens/new_project_screen.h"
#include "screens/recent_projects_list.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// A fixed time in UTC, so that the order and the stored times do not depend on the clock or the
// time zone of the machine.
const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(9, 30), Qt::UTC);

QStringList pathsOf(const RecentProjects& list) {
    QStringList paths;
    for (const auto& entry : list.entries())
        paths << entry.path;
    return paths;
}

// Finds the row buttons at any depth. The remove button is not inside the row button but beside
// it, so tests reach it through the button's parent.
QList<QPushButton*> rows(QWidget* parent) {
    return parent->findChildren<QPushButton*>("recentProject");
}

// Writes a real project file for the start screen to open. Its A3 format is what the last test
// looks for to know that this file was loaded.
void writeProject(const QString& path) {
    CollageModel model(PaperFormatRegistry::predefined()[3]);  // A3
    const Bytes bytes = ProjectFileService().serialize(model);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

class RecentProjectsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
        // The instance is shared by the whole process, so it is put into the same state, without a
        // settings store, before each test.
        RecentProjects::instance().useSettings(nullptr);
    }

    void newestFirstOnceEachAtMostEight() {
        RecentProjects list;
        // Ten projects one second apart: 9 is the newest, and 0 and 1 fall off the end because
        // eight are kept.
        for (int i = 0; i < 10; ++i)
            list.note(QString("/p/%1.tilora").arg(i), t0.addSecs(i));
        QCOMPARE(pathsOf(list),
                 (QStringList{"/p/9.tilora", "/p/8.tilora", "/p/7.tilora", "/p/6.tilora",
                              "/p/5.tilora", "/p/4.tilora", "/p/3.tilora", "/p/2.tilora"}));
        // Opening one again moves it to the front with the new time; the same file named another
        // way is the same entry.
        list.note("/p/x/../5.tilora", t0.addDays(1));
        // Still eight, as the entry was moved and not added: "/p/x/../5.tilora" is reduced to
        // "/p/5.tilora". None of these files has to exist for that.
        QCOMPARE(list.entries().size(), std::size_t(8));
        QCOMPARE(list.entries().front().path, QString("/p/5.tilora"));
        QCOMPARE(list.entries().front().when, t0.addDays(1));
        QCOMPARE(list.entries()[1].path, QString("/p/9.tilora"));

        list.remove("/p/9.tilora");
        QCOMPARE(list.entries().size(), std::size_t(7));
        QVERIFY(!pathsOf(list).contains("/p/9.tilora"));
    }

    void keptInTheSettingsFile() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("tilora.conf");
        {
            // The block ends the first list and its QSettings, which writes out what is pending.
            // The second list can then only know the entries from the file.
            RecentProjects list;
            list.useSettings(std::make_unique<QSettings>(ini, QSettings::IniFormat));
            list.note("/a/one.tilora", t0);
            // A space and an umlaut in the path have to survive the INI format.
            list.note(QString::fromUtf8("/b/zwei Ü.tilora"), t0.addSecs(90));
        }
        RecentProjects later;
        later.useSettings(std::make_unique<QSettings>(ini, QSettings::IniFormat));
        QCOMPARE(pathsOf(later),
                 (QStringList{QString::fromUtf8("/b/zwei Ü.tilora"), "/a/one.tilora"}));
        // The times are read back too, not just the order.
        QCOMPARE(later.entries()[0].when, t0.addSecs(90));
        QCOMPARE(later.entries()[1].when, t0);
    }

    void damagedEntriesInTheFileAreSkipped() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("tilora.conf");
        {
            QSettings settings(ini, QSettings::IniFormat);
            // In turn: a good entry, a relative path, a time that cannot be read, an empty path, a
            // repeat of the first path, and another good entry. Just the first and the last may
            // remain, and a bad entry must not stop the reading of those after it.
            const QList<QPair<QString, QString>> written = {
                {"/ok/a.tilora", "2026-05-01T09:30:00Z"},
                {"relative.tilora", "2026-05-01T09:30:00Z"},
                {"/ok/b.tilora", "yesterday"},
                {"", "2026-05-01T09:30:00Z"},
                {"/ok/a.tilora", "2026-04-01T09:30:00Z"},
                {"/ok/c.tilora", "2026-04-01T09:30:00Z"},
            };
            // Uses the array and key names the list itself reads; with others it would find
            // nothing at all.
            settings.beginWriteArray("recentProjects", int(written.size()));
            for (int i = 0; i < written.size(); ++i) {
                settings.setArrayIndex(i);
                settings.setValue("path", written[i].first);
                settings.setValue("when", written[i].second);
            }
            settings.endArray();
        }
        RecentProjects list;
        list.useSettings(std::make_unique<QSettings>(ini, QSettings::IniFormat));
        QCOMPARE(pathsOf(list), (QStringList{"/ok/a.tilora", "/ok/c.tilora"}));
    }

    void rowsShowNameFolderDateAndMissingFiles() {
        // Declared before the parent widget, so the view, as its child, is destroyed before the
        // list.
        RecentProjects list;
        list.note("/gone/old.tilora", t0);
        list.note("/home/u/trip.tilora", t0.addDays(2));
        QWidget parent;
        // The last argument decides whether a file exists, so the test needs no real files: only
        // trip.tilora is there.
        auto* view = new RecentProjectsList(
            list, &parent, [](const QString& path) { return path == "/home/u/trip.tilora"; });
        QSignalSpy opened(view, &RecentProjectsList::openRequested);
        parent.show();

        const auto buttons = rows(view);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->findChild<QLabel*>("recentName")->text(), QString("trip.tilora"));
        QCOMPARE(buttons[0]->findChild<QLabel*>("recentFolder")->text(), QString("/home/u"));
        // Formatted with the machine's own locale, so the test holds whatever the date format is.
        QCOMPARE(buttons[0]->findChild<QLabel*>("recentDate")->text(),
                 QLocale().toString(t0.addDays(2), QLocale::ShortFormat));
        QCOMPARE(buttons[1]->findChild<QLabel*>("recentName")->text(), QString("old.tilora"));
        // The files are looked at off the UI thread; the missing one is marked when it answers.
        QTRY_VERIFY(!buttons[1]->isEnabled());
        QCOMPARE(buttons[1]->findChild<QLabel*>("recentMissing")->text(),
                 QString("File not found"));
        QVERIFY(!buttons[0]->findChild<QLabel*>("recentMissing"));
        QVERIFY(buttons[0]->isEnabled());

        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QString("/home/u/trip.tilora"));
        // The row of the missing file is disabled, so a click on it must not ask for the project
        // to be opened.
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QCOMPARE(opened.size(), 1);

        // The missing one is removed from the list; the list goes when it is empty.
        auto* remove = buttons[1]->parentWidget()->findChild<QToolButton*>("removeRecentProject");
        QCOMPARE(remove->toolTip(), QString("Remove from list"));
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(pathsOf(list), QStringList{"/home/u/trip.tilora"});
        // The entry leaves the list at once, but its row may go a little later, so the rows are
        // waited for.
        QTRY_COMPARE(rows(view).size(), 1);
        QTest::mouseClick(rows(view)[0]->parentWidget()->findChild<QToolButton*>(), Qt::LeftButton);
        QTRY_VERIFY(view->isHidden());
        QVERIFY(list.entries().empty());
    }

    // A share that answers slowly: the window goes on while the files are looked at, never on
    // the UI thread.
    void filesAreLookedAtOffTheUiThread() {
        RecentProjects list;
        list.note("/share/a.tilora", t0);
        list.note("/share/b.tilora", t0.addDays(1));
        QWidget parent;
        // Atomic because the lambda below counts on other threads while this one reads.
        std::atomic<int> onTheUiThread{0};
        std::atomic<int> looks{0};
        QThread* ui = QThread::currentThread();
        auto* view = new RecentProjectsList(list, &parent, [&](const QString&) {
            if (QThread::currentThread() == ui)
                ++onTheUiThread;
            ++looks;
            return false;
        });
        parent.show();
        QCOMPARE(rows(view).size(), 2);
        // Every look answers "not there", so both rows being disabled shows that both answers have
        // come in. The counters are read only after that.
        QTRY_VERIFY(!rows(view)[0]->isEnabled() && !rows(view)[1]->isEnabled());
        // Each row at least once (showing the parent looks again).
        QVERIFY(looks.load() >= 2);
        QCOMPARE(onTheUiThread.load(), 0);
    }

    void theStartScreenNotesOpenedAndSavedProjectsAndOpensThem() {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.tilora");
        writeProject(first);
        auto* screen = new NewProjectScreen;
        Window window(screen);
        // With no entries the list takes no place on the start screen.
        QVERIFY(screen->findChild<RecentProjectsList*>()->isHidden());

        screen->openProjectFile(first);
        // Opening a project may finish later, so the editor is waited for before the list is
        // checked.
        QTRY_VERIFY(qobject_cast<CollageEditorScreen*>(window.navigator->top()));
        QCOMPARE(pathsOf(RecentProjects::instance()), QStringList{first});

        // Saved under another name: that one comes first.
        auto model = qobject_cast<CollageEditorScreen*>(window.navigator->top())->model();
        // Tells the model that it was saved under a new path without writing a file. The start
        // screen, lying under the editor, must still note it.
        model->markSaved(model->revision(), dir.filePath("second.tilora").toStdString());
        QCOMPARE(pathsOf(RecentProjects::instance()),
                 (QStringList{dir.filePath("second.tilora"), first}));
        // An edit alone notes nothing.
        model->setTargetPrintDpi(150);
        QCOMPARE(RecentProjects::instance().entries().size(), std::size_t(2));

        // Leaves the editor, so that the start screen and its list can be seen and clicked again.
        window.navigator->pop(window.navigator->top());
        QTRY_COMPARE(window.navigator->top(), static_cast<Screen*>(screen));
        auto* view = screen->findChild<RecentProjectsList*>();
        QTRY_VERIFY(view->isVisible());
        // second.tilora was never written: shown as missing.
        QCOMPARE(rows(view).size(), 2);
        QTRY_VERIFY(!rows(view)[0]->isEnabled());
        // The click below goes to the middle of the row, so the row must first have been laid out
        // with a real height.
        QTRY_VERIFY(rows(view)[1]->isVisible() && rows(view)[1]->height() > 20);
        QSignalSpy opened(view, &RecentProjectsList::openRequested);
        QTest::mouseClick(rows(view)[1], Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QTRY_VERIFY(qobject_cast<CollageEditorScreen*>(window.navigator->top()));
        // A3 is the format written into first.tilora, so the click opened that file and not just
        // an empty editor.
        QCOMPARE(
            qobject_cast<CollageEditorScreen*>(window.navigator->top())->model()->format().name,
            std::string("A3"));
    }
};

QTEST_MAIN(RecentProjectsTest)
#include "recent_projects_test.moc"
