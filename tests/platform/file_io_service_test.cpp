/*
 * Exercises saving and opening through FileIoService on a real temporary folder, with the system
 * dialogs replaced by a scripted fake. init() installs a fresh fake before each test; save() then
 * runs one save, turns the event loop until a callback has come, and returns an Outcome to be
 * compared with the bytes and names on disk. Streamed writes are called directly and report
 * failure by exception instead of callback. The tests share one folder, so each uses file names of
 * its own, and the checks for leftovers in it filter by that name.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <deque>

#include "platform/atomic_file.h"
#include "platform/file_io_service.h"

using namespace tilora;

namespace {

// Answers inside the call itself, before getSavePath or openFiles returns. savePaths is a queue:
// each save dialog takes one entry from the front, and an empty queue acts as a user who cancels.
class FakeDialogs final : public FileDialogs {
  public:
    std::deque<std::optional<QString>> savePaths;
    std::vector<PickedFile> picked;
    int saveCalls = 0;
    QStringList extensions;

    void getSavePath(const QStringList& exts, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        ++saveCalls;
        extensions = exts;
        // Stays empty when nothing is queued, which is the answer for a cancelled dialog.
        std::optional<QString> answer;
        if (!savePaths.empty()) {
            answer = savePaths.front();
            savePaths.pop_front();
        }
        done(answer);
    }
    void openFiles(const QStringList& exts, bool multiple,
                   std::function<void(std::vector<PickedFile>)> done) override {
        extensions = exts;
        // Opening a project asks for a single file.
        QVERIFY(!multiple);
        done(picked);
    }
};

// What one save reported. A cancelled dialog still fills `saved`, with its own flag false and no
// path; only the error callback or the timeout fills `error`.
struct Outcome {
    bool finished = false;
    std::optional<SaveResult> saved;
    std::optional<QString> error;
};

// Turns the two callbacks into a return value. The service is a temporary that is gone before the
// wait below begins, so a callback that arrives later has to do so without it.
Outcome save(const Bytes& bytes, const QStringList& extensions,
             const std::optional<QString>& existingPath) {
    Outcome outcome;
    FileIoService().saveBytes(
        bytes, extensions, "collage.tilora", existingPath,
        [&](SaveResult result) {
            outcome.saved = result;
            outcome.finished = true;
        },
        [&](const QString& message) {
            outcome.error = message;
            outcome.finished = true;
        });
    // A timeout becomes an error text and leaves `saved` empty, so a test that expects a save
    // fails instead of hanging.
    if (!QTest::qWaitFor([&] { return outcome.finished; }, 10000))
        outcome.error = QStringLiteral("timed out");
    return outcome;
}

// A file that cannot be opened reads as empty, so comparisons with non-empty bytes fail for it.
Bytes readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// Runs work as on a disk that fills up after 64 KB: a write past it fails.
template <typename Work>
void onAFullDisk(Work work) {
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is what the code under test has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again afterwards.
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0)
        qFatal("cannot limit the file size");
    // The limit holds for the whole process, whichever thread writes. An exception leaving work()
    // would skip the restoring line below, so callers catch inside their lambda.
    work();
    setrlimit(RLIMIT_FSIZE, &previous);
}

// Fills byte i with seed + i * 31, modulo 256: seed 1 gives 1, 32, 63, 94 and so on. Two different
// seeds differ at every position, so old and new content cannot be mistaken for each other.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

}  // namespace

class FileIoServiceTest : public QObject {
    Q_OBJECT
  private:
    FakeDialogs dialogs_;
    QTemporaryDir dir_;

  private slots:
    void init() {
        // Resets the counter, the queued answers and the picked files, so nothing carries over
        // from the test before. The object keeps its address, and the instance set below is a
        // plain pointer to it.
        dialogs_ = FakeDialogs();
        FileDialogs::setInstance(&dialogs_);
    }
    void cleanup() { FileDialogs::setInstance(nullptr); }

    void existingPathWritesWithoutDialog() {
        const QString path = dir_.filePath("known.tilora");
        const Bytes bytes = pattern(5000, 1);
        const Outcome outcome = save(bytes, {"tilora"}, path);
        QVERIFY(outcome.saved);
        QVERIFY(outcome.saved->saved);
        QCOMPARE(outcome.saved->path, std::optional<QString>(path));
        QCOMPARE(dialogs_.saveCalls, 0);
        QCOMPARE(readFile(path), bytes);
    }

    // Cancelling is not an error: the success callback runs, with the flag false and no path.
    void cancelledDialogWritesNothing() {
        const Outcome outcome = save(pattern(10, 2), {".png"}, std::nullopt);
        QVERIFY(outcome.saved);
        QVERIFY(!outcome.saved->saved);
        QVERIFY(!outcome.saved->path);
        QCOMPARE(dialogs_.saveCalls, 1);
        QCOMPARE(dialogs_.extensions, QStringList{"png"});  // the leading dot is dropped
    }

    void dialogPathIsUsedAsReturned() {
        const QString path = dir_.filePath("typed-without-extension");
        dialogs_.savePaths.push_back(path);
        const Bytes bytes = pattern(100, 3);
        // With no extensions given there is nothing to append, so even a bare name is kept.
        const Outcome outcome = save(bytes, {}, std::nullopt);
        QVERIFY(outcome.saved && outcome.saved->saved);
        QCOMPARE(outcome.saved->path, std::optional<QString>(path));
        QCOMPARE(dialogs_.extensions, QStringList{});
        QCOMPARE(readFile(path), bytes);
        QVERIFY(!QFile::exists(path + ".tilora"));
    }

    // A name typed without an extension gets the type's, so the file shows up where files of
    // its type are listed; one typed with an extension keeps it.
    void typedNameGetsTheTypesExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("written");
        QTest::newRow("project") << "trip" << QStringList{"tilora"} << "trip.tilora";
        QTest::newRow("export") << "poster" << QStringList{".png"} << "poster.png";
        QTest::newRow("extension typed") << "trip.tilora" << QStringList{"tilora"} << "trip.tilora";
        QTest::newRow("other extension kept") << "poster.jpg" << QStringList{"png"} << "poster.jpg";
    }
    void typedNameGetsTheTypesExtension() {
        QFETCH(QString, typed);
        QFETCH(QStringList, extensions);
        QFETCH(QString, written);
        // A folder of its own lets the listing below run without a filter: it shows that neither
        // the name as typed nor a temporary file was left beside the written one.
        QTemporaryDir dir;
        dialogs_.savePaths.push_back(dir.filePath(typed));
        const Bytes bytes = pattern(64, 11);
        const Outcome outcome = save(bytes, extensions, std::nullopt);
        QVERIFY(outcome.saved && outcome.saved->saved);
        QCOMPARE(outcome.saved->path, std::optional<QString>(dir.filePath(written)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
        QCOMPARE(readFile(dir.filePath(written)), bytes);
    }

    // The extension rule applies to names that come from the dialog. A path already known is
    // written under exactly that name, or a second file would appear next to the one the user has
    // open.
    void knownPathIsUsedAsItIs() {
        const QString path = dir_.filePath("known-without-extension");
        QVERIFY(save(pattern(10, 12), {"tilora"}, path).saved);
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".tilora"));
    }

    void replacingKeepsNoLeftovers() {
        const QString path = dir_.filePath("replaced.tilora");
        QVERIFY(save(pattern(3000, 4), {"tilora"}, path).saved);
        // 10 bytes over 3000: writing into the old file without cutting it would leave 2990 former
        // bytes at the end.
        const Bytes shorter = pattern(10, 5);
        QVERIFY(save(shorter, {"tilora"}, path).saved);
        QCOMPARE(readFile(path), shorter);
        QCOMPARE(QDir(dir_.path()).entryList({"replaced*"}, QDir::Files),
                 QStringList{"replaced.tilora"});
    }

    void failedSaveLeavesFormerFileIntact() {
        const QString path = dir_.filePath("precious.tilora");
        // 20000 bytes fit below the 65536 allowed by onAFullDisk, the 1048576 of the second save
        // do not. The first save is made before the limit applies.
        const Bytes former = pattern(20000, 6);
        QVERIFY(save(former, {"tilora"}, path).saved);

        // The write of a 1 MB project fails half-way.
        Outcome outcome;
        onAFullDisk([&] { outcome = save(pattern(1 << 20, 7), {"tilora"}, path); });

        QVERIFY(!outcome.saved);
        QVERIFY(outcome.error);
        QVERIFY(!outcome.error->isEmpty());
        QCOMPARE(readFile(path), former);
        QCOMPARE(QDir(dir_.path()).entryList({"precious*"}, QDir::Files),
                 QStringList{"precious.tilora"});
    }

    // What replacing does to the file's place: permissions are those of the file replaced (or the
    // usual ones of a new file), a link keeps pointing at the file written through it, and a
    // write given up before its end leaves nothing behind.
    void replacingKeepsWhatTheFileWas() {
        // A fixed umask makes the mode of a new file predictable: 0666 without the bits of 022 is
        // 0644. The former mask is put back at the end of the test.
        const mode_t mask = ::umask(022);
        const auto modeOf = [](const QString& path) {
            struct stat info {};
            ::stat(path.toLocal8Bit().constData(), &info);
            // Keeps the permission bits, with set-id and sticky, and drops the file type that
            // st_mode also carries.
            return info.st_mode & 07777;
        };
        const QString fresh = dir_.filePath("fresh.tilora");
        QVERIFY(save(pattern(10, 20), {"tilora"}, fresh).saved);
        QCOMPARE(modeOf(fresh), mode_t(0644));

        const QString shared = dir_.filePath("shared.tilora");
        // The mode is then changed to 0640, which differs from the 0644 of a new file, so a
        // replacement that merely took the defaults would show.
        QVERIFY(save(pattern(10, 21), {"tilora"}, shared).saved);
        ::chmod(shared.toLocal8Bit().constData(), 0640);
        QVERIFY(save(pattern(10, 22), {"tilora"}, shared).saved);
        QCOMPARE(modeOf(shared), mode_t(0640));

        const QString link = dir_.filePath("link.tilora");
        QVERIFY(QFile::link(shared, link));
        const Bytes through = pattern(10, 23);
        // Renaming a finished temporary file onto the link would turn the link into a regular
        // file. The link has to be resolved first, so that its target is what gets replaced.
        QVERIFY(save(through, {"tilora"}, link).saved);
        QCOMPARE(QFileInfo(link).symLinkTarget(), shared);
        QCOMPARE(readFile(shared), through);

        {
            // The block ends with 100 bytes written and no closing step, so the destructor has to
            // discard them: the target keeps its content and no temporary file stays.
            AtomicFile unfinished(shared.toStdString());
            const Bytes part = pattern(100, 24);
            unfinished.write(part.data(), part.size());
        }
        QCOMPARE(readFile(shared), through);
        QCOMPARE(QDir(dir_.path()).entryList({"shared*"}, QDir::Files),
                 QStringList{"shared.tilora"});
        ::umask(mask);
    }

    // The service does not create folders on the way; a path into a missing one ends in the error
    // callback.
    void missingFolderIsReported() {
        const QString path = dir_.filePath("no/such/folder/x.tilora");
        const Outcome outcome = save(pattern(10, 8), {"tilora"}, path);
        QVERIFY(!outcome.saved);
        QVERIFY(outcome.error && !outcome.error->isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A project written as it is packed replaces the former file only once whole: a writer that
    // fails half-way, a disk that fills up and a missing folder all leave it as it was and no
    // temporary file behind.
    void streamedWriteReplacesTheFileOnlyWhenWhole() {
        const QString path = dir_.filePath("streamed.tilora");
        const Bytes former = pattern(20000, 9);
        QVERIFY(save(former, {"tilora"}, path).saved);
        const Bytes next = pattern(1 << 20, 10);
        // Builds a writer that sends `next` in pieces of 4096 bytes and throws at the first piece
        // starting at or after stopAt. With 300000 it throws at offset 303104, after 74 pieces;
        // with next.size() it never throws and sends all 256.
        const auto inPieces = [&](std::size_t stopAt) {
            return [&next, stopAt](const FileIoService::Sink& out) {
                for (std::size_t at = 0; at < next.size(); at += 4096) {
                    if (at >= stopAt)
                        throw std::runtime_error("packing stopped");
                    out(next.data() + at, std::min<std::size_t>(4096, next.size() - at));
                }
            };
        };
        // Used after each failure: the former bytes are unchanged and the folder lists this one
        // file under the name.
        const auto leftAlone = [&] {
            QCOMPARE(readFile(path), former);
            QCOMPARE(QDir(dir_.path()).entryList({"streamed*"}, QDir::Files),
                     QStringList{"streamed.tilora"});
        };
        try {
            FileIoService::writeStreamed(path, inPieces(300000));
            QFAIL("a failed writer saved");
        } catch (const std::runtime_error& e) {
            // The writer's own exception comes through with its text unchanged.
            QCOMPARE(QString(e.what()), QString("packing stopped"));
        }
        leftAlone();

        // Set from inside the lambda, because the exception must be caught there for onAFullDisk
        // to lift the limit again.
        bool failed = false;
        onAFullDisk([&] {
            try {
                FileIoService::writeStreamed(path, inPieces(next.size()));
            } catch (const std::runtime_error& e) {
                failed = std::string(e.what()).size() > 0;
            }
        });
        QVERIFY(failed);
        leftAlone();

        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            FileIoService::writeStreamed(dir_.filePath("no/such/folder/x.tilora"), inPieces(0)));

        // Comes last, since it replaces the former content that leftAlone() compares with.
        FileIoService::writeStreamed(path, inPieces(next.size()));
        QCOMPARE(readFile(path), next);
    }

    // The path for a streamed save follows the same rules as saveBytes.
    void chosenPathFollowsTheSaveRules() {
        // Collects the answers in call order. They are read without turning the event loop, so
        // chooseSavePath has to answer within the call when the dialog does. The paths need not
        // exist: only names are worked out here.
        std::vector<std::optional<QString>> answers;
        const auto choose = [&](const std::optional<QString>& existing) {
            FileIoService().chooseSavePath(
                {"tilora"}, "collage.tilora", existing,
                [&](std::optional<QString> path) { answers.push_back(path); },
                [](const QString& message) { QFAIL(qPrintable(message)); });
        };
        // An existing path is returned as it stands and opens no dialog.
        choose(QString("/known/without-extension"));
        QCOMPARE(dialogs_.saveCalls, 0);
        dialogs_.savePaths.push_back(QString("/home/user/trip"));
        choose(std::nullopt);
        choose(std::nullopt);  // cancelled
        QCOMPARE(dialogs_.saveCalls, 2);
        QCOMPARE(answers, (std::vector<std::optional<QString>>{QString("/known/without-extension"),
                                                               QString("/home/user/trip.tilora"),
                                                               std::nullopt}));
    }

    void openReturnsContentAndPath() {
        const Bytes bytes = pattern(300, 9);
        // There is no such file on disk, so the content must be the bytes the dialog handed over.
        dialogs_.picked = {{"a.tilora", "/somewhere/a.tilora", bytes}};
        // The outer optional tells whether the callback ran, the inner one whether a file was
        // chosen. A cancelled dialog gives a filled outer and an empty inner one.
        std::optional<std::optional<OpenResult>> result;
        FileIoService().openBytes([&](std::optional<OpenResult> r) { result = std::move(r); },
                                  [](const QString& m) { QFAIL(qPrintable(m)); });
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->has_value());
        QCOMPARE((*result)->bytes, bytes);
        QCOMPARE((*result)->path, std::optional<QString>("/somewhere/a.tilora"));
        QCOMPARE(dialogs_.extensions, QStringList{"tilora"});
    }

    void openCancelledReturnsNone() {
        std::optional<std::optional<OpenResult>> result;
        FileIoService().openBytes([&](std::optional<OpenResult> r) { result = std::move(r); },
                                  [](const QString& m) { QFAIL(qPrintable(m)); });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->has_value());
    }

    void openReadsWhatTheDialogCouldNot() {
        const QString path = dir_.filePath("late.tilora");
        const Bytes bytes = pattern(700, 10);
        QVERIFY(save(bytes, {"tilora"}, path).saved);
        // No bytes from the dialog, only a path: the service has to read the file itself.
        dialogs_.picked = {{"late.tilora", path, std::nullopt}};
        std::optional<std::optional<OpenResult>> result;
        FileIoService().openBytes([&](std::optional<OpenResult> r) { result = std::move(r); },
                                  [](const QString& m) { QFAIL(qPrintable(m)); });
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->has_value());
        QCOMPARE((*result)->bytes, bytes);

        // Neither bytes nor a file at the path: this must reach the error callback, not look like
        // a cancelled dialog.
        dialogs_.picked = {{"gone.tilora", dir_.filePath("gone.tilora"), std::nullopt}};
        std::optional<QString> error;
        FileIoService().openBytes([](std::optional<OpenResult>) { QFAIL("must fail"); },
                                  [&](const QString& m) { error = m; });
        QTRY_VERIFY(error.has_value());
        QVERIFY(!error->isEmpty());
    }

    void withoutProviderEveryUseFails() {
        FileDialogs::setInstance(nullptr);
        std::optional<QString> openError;
        FileIoService().openBytes([](std::optional<OpenResult>) { QFAIL("must fail"); },
                                  [&](const QString& m) { openError = m; });
        // Checked right after the call without waiting: with no dialogs installed, the error comes
        // before openBytes returns.
        QVERIFY(openError && !openError->isEmpty());
        const Outcome outcome = save(pattern(4, 11), {"tilora"}, std::nullopt);
        QVERIFY(outcome.error && !outcome.error->isEmpty());
    }
};

// A core application is enough, as the dialogs are faked, so the tests run without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FileIoServiceTest)
#include "file_io_service_test.moc"
