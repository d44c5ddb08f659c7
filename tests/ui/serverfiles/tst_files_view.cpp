// The server files view: its checks and waits with scripted answers, and the whole road through
// a session signed in to the fake Zorv server: an export written where the save box said (a
// sealed one once the app password approved it), a file chosen, read and taken in, and a file
// that moves between this PC's wall file writer and reader and the server either way.
#include "core/wallfile/wall_file.h"
#include "support/files_on_the_fake.h"
#include "support/sealed_wall_file.h"
#include "ui/serverfiles/files_view.h"
#include "tests/build_paths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using ui::FilesView;

namespace {

constexpr int longEnough = 30000;
const QString passphrase = QStringLiteral("a long passphrase");

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A view whose file boxes answer what the test says, counting how often they open.
struct Boxes {
    QTemporaryDir folder;
    base::Result<QString> save = QString();
    base::Result<QString> open = QString();
    QString suggested;
    int opened = 0;

    QString path(const QString& name) const { return folder.filePath(name); }
    void give(FilesView& view)
    {
        view.setFileDoor(ui::FileDoor{[this](const QString& name) {
                                          suggested = name;
                                          ++opened;
                                          return save;
                                      },
                                      [this] {
                                          ++opened;
                                          return open;
                                      }});
    }
};

// What the view asked of its serving side, by signal.
struct Asked {
    QSignalSpy exports;
    QSignalSpy reads;
    QSignalSpy takes;
    QSignalSpy done;
    QSignalSpy cutOff;
    explicit Asked(FilesView& view)
        : exports(&view, &FilesView::exportAsked)
        , reads(&view, &FilesView::readAsked)
        , takes(&view, &FilesView::takeAsked)
        , done(&view, &FilesView::done)
        , cutOff(&view, &FilesView::cutOff)
    {
    }
};

quint64 turnOf(const QSignalSpy& spy)
{
    return spy.last().at(0).toULongLong();
}

// A file chosen and read, its reading with nothing in it.
bool chosenAndRead(FilesView& view, Boxes& boxes, const Asked& asked)
{
    if (!writeFile(boxes.path("f.json"), "{}"))
        return false;
    boxes.open = boxes.path("f.json");
    boxes.give(view);
    view.chooseFile();
    view.readFile(QString());
    view.afterRead(turnOf(asked.reads), core::FileContents{});
    return view.isRead();
}

core::WallFile fileOf(const QByteArray& bytes, bool sealed, int notOpened = 0)
{
    return core::WallFile{bytes, sealed, notOpened};
}

} // namespace

class TestFilesView : public QObject {
    Q_OBJECT

    // A session signed in to the fake serving the view, and the view's file boxes.
    struct Served : test::FilesOnTheFake {
        Boxes boxes;

        bool start()
        {
            boxes.give(view);
            return FilesOnTheFake::start();
        }
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(zorv::test::sourcePath(u"/core/wallfile/seal_labels.h"))); }

    void exportChecks_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("nothing chosen") << QStringList() << "" << "pw" << "Choose what the file is to hold." << "";
        QTest::newRow("nine characters") << QStringList{"devices"} << "123456789" << "pw"
                                         << "The passphrase needs 10 characters or more. Leave it empty for a file "
                                            "without passwords."
                                         << "";
        QTest::newRow("no password") << QStringList{"devices"} << "" << "" << "Enter your password." << "";
        QTest::newRow("plain") << QStringList{"devices"} << "" << "pw" << "" << ".json";
        QTest::newRow("ten characters") << QStringList{"wall"} << "1234567890" << "pw" << "" << ".zorv";
    }
    // A refusal asks nothing; a cancelled save box leaves the view idle and sends nothing.
    void exportChecks()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, passphrase);
        QFETCH(QString, password);
        QFETCH(QString, suggested);
        FilesView view;
        Boxes boxes;
        boxes.give(view);
        Asked asked(view);
        view.exportWall(parts, passphrase, password);
        QTEST(view.problemText(), "problem");
        QCOMPARE(boxes.opened, suggested.isEmpty() ? 0 : 1);
        if (!suggested.isEmpty())
            QVERIFY2(boxes.suggested.startsWith(QStringLiteral("zorv-")) && boxes.suggested.endsWith(suggested),
                     qPrintable(boxes.suggested));
        QVERIFY(!view.isBusy());
        QCOMPARE(asked.exports.count(), 0);
    }

    void exportOutcomes_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<int>("notOpened");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("good");
        QTest::newRow("plain") << "" << false << 0 << true << "Exported, without passwords" << true;
        QTest::newRow("sealed") << passphrase << true << 0 << true
                                << "Exported. The file opens with its passphrase only: keep the two apart." << true;
        QTest::newRow("sealed for a plain one") << "" << true << 0 << false << "" << false;
        QTest::newRow("plain for a sealed one") << passphrase << false << 0 << false << "" << false;
        QTest::newRow("one not opened") << "" << false << 1 << true
                                        << "Exported, without one saved password or text that does not open any more. "
                                           "Zorv's log says which. Give it again on the wall, then export once more."
                                        << false;
        QTest::newRow("two not opened") << passphrase << true << 2 << true
                                        << "Exported, without 2 saved passwords or texts that do not open any more. "
                                           "Zorv's log says which. Give them again on the wall, then export once more."
                                        << false;
    }
    void exportOutcomes()
    {
        QFETCH(QString, passphrase);
        QFETCH(bool, sealed);
        QFETCH(int, notOpened);
        QFETCH(bool, written);
        FilesView view;
        Boxes boxes;
        boxes.save = boxes.path(QStringLiteral("wall.file"));
        boxes.give(view);
        Asked asked(view);
        view.exportWall({QStringLiteral("devices")}, passphrase, QStringLiteral("pw"));
        QCOMPARE(asked.exports.count(), 1);
        QVERIFY(view.isBusy());
        QCOMPARE(asked.exports.last().at(2).toString(), passphrase);
        view.afterExport(turnOf(asked.exports), fileOf("the bytes", sealed, notOpened));
        QVERIFY(!view.isBusy());
        QCOMPARE(QFile::exists(boxes.path("wall.file")), written);
        if (!written) {
            QCOMPARE(view.problemText(),
                     QStringLiteral("Zorv answered with another kind of file than was asked for. It was not kept."));
            QCOMPARE(asked.done.count(), 0);
            return;
        }
        QCOMPARE(contentsOf(boxes.path("wall.file")), QByteArray("the bytes"));
        QCOMPARE(asked.done.count(), 1);
        QTEST(asked.done.last().at(0).toString(), "said");
        QTEST(asked.done.last().at(1).toBool(), "good");
    }

    // An answer counts only for the wait and turn it was asked under.
    void lateAnswersAreDropped()
    {
        FilesView view;
        Boxes boxes;
        boxes.save = boxes.path(QStringLiteral("a.json"));
        boxes.give(view);
        Asked asked(view);
        view.exportWall({QStringLiteral("wall")}, {}, QStringLiteral("pw"));
        const quint64 first = turnOf(asked.exports);
        view.afterExport(first + 1, fileOf("x", false));
        QVERIFY(view.isBusy());
        view.afterRead(first, core::FileContents{});
        QVERIFY(view.isBusy() && !view.isRead());
        view.reset();
        view.afterExport(first, fileOf("x", false));
        QVERIFY(!QFile::exists(boxes.path("a.json")));
        QCOMPARE(asked.done.count(), 0);
        QCOMPARE(asked.cutOff.count(), 0);
        // A failure of the box or of the write becomes the problem.
        boxes.save = base::Error("box", "No file box could be shown.");
        view.exportWall({QStringLiteral("wall")}, {}, QStringLiteral("pw"));
        QCOMPARE(view.problemText(), QStringLiteral("No file box could be shown."));
        boxes.save = boxes.folder.path();
        view.exportWall({QStringLiteral("wall")}, {}, QStringLiteral("pw"));
        view.afterExport(turnOf(asked.exports), fileOf("x", false));
        QVERIFY2(view.problemText().startsWith(QStringLiteral("The file could not be written: ")),
                 qPrintable(view.problemText()));
    }

    void choosingAndReading()
    {
        FilesView view;
        Boxes boxes;
        boxes.give(view);
        Asked asked(view);
        view.readFile(QString());
        QCOMPARE(view.problemText(), QStringLiteral("Choose a file first."));
        QCOMPARE(asked.reads.count(), 0);

        QVERIFY(writeFile(boxes.path("plain.json"), R"({"format":"zorv-export","version":1})"));
        boxes.open = boxes.path("plain.json");
        view.chooseFile();
        QCOMPARE(view.chosenName(), QStringLiteral("plain.json"));
        QVERIFY(!view.isSealed() && view.problemText().isEmpty());
        // A cancelled box keeps the file and the problem.
        view.takeIn({QStringLiteral("devices")}, QString()); // nothing read: nothing happens
        view.readAnew();
        boxes.open = QString();
        view.chooseFile();
        QCOMPARE(view.chosenName(), QStringLiteral("plain.json"));

        // The server says the plain-looking file needs a passphrase: the next read sends it.
        view.readFile(QStringLiteral("ignored"));
        QCOMPARE(asked.reads.last().at(2).toString(), QString());
        view.readAnew(); // under way: nothing
        QVERIFY(view.isBusy());
        view.afterRead(turnOf(asked.reads), base::Error("passphrase_needed", "This file is sealed: give its passphrase."));
        QVERIFY(view.isSealed());
        QCOMPARE(view.problemText(), QStringLiteral("This file is sealed: give its passphrase."));
        view.readFile(passphrase);
        QCOMPARE(asked.reads.last().at(1).toByteArray(), QByteArray(R"({"format":"zorv-export","version":1})"));
        QCOMPARE(asked.reads.last().at(2).toString(), passphrase);
        QVERIFY(view.problemText().isEmpty());
        core::FileContents read;
        read.wall = core::FileContents::WallSettings{2, true};
        QSignalSpy parts(&view, &FilesView::partsChanged);
        view.afterRead(turnOf(asked.reads), read);
        QVERIFY(view.isRead() && view.mayBeTaken());
        QCOMPARE(parts.count(), 1);
        QCOMPARE(view.partList().size(), 1);
        view.readAnew();
        QVERIFY(!view.isRead() && view.partList().isEmpty());
        QCOMPARE(parts.count(), 2);

        // A larger file than anything written forgets the earlier one.
        QFile large(boxes.path("large.json"));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(core::wallFileLimit + 1));
        large.close();
        boxes.open = boxes.path("large.json");
        view.chooseFile();
        QCOMPARE(view.problemText(), QStringLiteral("The file is larger than anything Zorv writes."));
        QCOMPARE(view.chosenName(), QString());
        QVERIFY(!view.isSealed());
    }

    void takingOutcomes_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("problem");
        const QString open = QStringLiteral(
            "The file may have been taken in all the same: look at the wall before trying again.");
        QTest::newRow("time-out") << QByteArray("timeout") << "The server did not answer in time."
                                  << "The server did not answer in time. " + open;
        QTest::newRow("dropped, no full stop") << QByteArray("dropped") << "The line dropped"
                                               << "The line dropped. " + open;
        QTest::newRow("wrong passphrase") << QByteArray("wrong_passphrase") << "Wrong." << "Wrong.";
        QTest::newRow("not sent") << QByteArray("devozid:not_sent") << "Nothing was sent." << "Nothing was sent.";
        QTest::newRow("forbidden") << QByteArray("forbidden") << "Not yours." << "Not yours.";
    }
    void takingOutcomes()
    {
        QFETCH(QByteArray, code);
        QFETCH(QString, message);
        FilesView view;
        Boxes boxes;
        Asked asked(view);
        QVERIFY(chosenAndRead(view, boxes, asked));
        view.takeIn({}, QString());
        QCOMPARE(view.problemText(), QStringLiteral("Tick what is to be taken in."));
        view.takeIn({QStringLiteral("wall")}, QString());
        QVERIFY(view.isTaking());
        view.afterTaking(turnOf(asked.takes), base::Error(QString::fromLatin1(code), message));
        QTEST(view.problemText(), "problem");
        // The file and its reading stay for another try.
        QVERIFY(view.isRead());
        QCOMPARE(view.chosenName(), QStringLiteral("f.json"));
        view.takeIn({QStringLiteral("wall")}, QString());
        view.afterTaking(turnOf(asked.takes), core::Taken{0, 1, false, true});
        QCOMPARE(asked.done.count(), 1);
        QCOMPARE(asked.done.last().at(0).toString(), QStringLiteral("0 devices added, 1 saved actions, wall settings replaced"));
        QVERIFY(view.chosenName().isEmpty() && !view.isRead());
        QCOMPARE(FilesView::takenText({1, 0, true, false}), QStringLiteral("1 device added, alert settings replaced"));
    }

    // A reset during a taking says so once; the taking's answer then changes nothing.
    void resetCutsATakingOff()
    {
        FilesView view;
        Boxes boxes;
        Asked asked(view);
        QVERIFY(chosenAndRead(view, boxes, asked));
        view.takeIn({QStringLiteral("devices")}, QString());
        view.reset();
        view.reset();
        QCOMPARE(asked.cutOff.count(), 1);
        QCOMPARE(asked.cutOff.last().at(0).toString(),
                 QStringLiteral("Taking the file in was cut off before the server said what came of it. The file may "
                                "have been taken in all the same: look at the wall before trying again."));
        view.afterTaking(turnOf(asked.takes), core::Taken{1, 0, false, false});
        QCOMPARE(asked.done.count(), 0);
        QVERIFY(view.chosenName().isEmpty() && !view.isBusy());
    }

    // The whole road through the session and the fake: a plain export with secrets the server
    // could not open, a sealed one once the app password approved it, that file read without and
    // with its passphrase and taken in.
    void throughTheServer()
    {
        Served served;
        QVERIFY2(served.start(), qPrintable(served.fake.trouble()));
        FilesView& view = served.view;
        Asked asked(view);
        served.fake.tell(QStringLiteral("/fake/files"), {{"not_opened", 2}});
        served.boxes.save = served.boxes.path(QStringLiteral("plain.json"));
        view.exportWall({QStringLiteral("devices"), QStringLiteral("wall")}, {}, QStringLiteral("test"));
        QVERIFY(asked.done.wait(longEnough));
        QVERIFY(!asked.done.last().at(1).toBool());
        QVERIFY(core::isSealedFile(contentsOf(served.boxes.path("plain.json"))) == false);
        QVERIFY(contentsOf(served.boxes.path("plain.json")).contains("zorv-export"));

        // A sealed export waits for the app password.
        served.fake.tell(QStringLiteral("/fake/files"), {{"not_opened", 0}});
        served.boxes.save = served.boxes.path(QStringLiteral("sealed.zorv"));
        served.fake.clear();
        view.exportWall(core::wallFileParts(), passphrase, QStringLiteral("test"));
        QCOMPARE(served.lock.lock->mode(), QStringLiteral("export"));
        QVERIFY(!served.fake.seen().contains(QStringLiteral("POST /api/v1/export")));
        served.lock.lock->submit(lockrig::goodPassword, QString(), QString());
        QVERIFY(asked.done.wait(longEnough));
        QCOMPARE(asked.done.last().at(0).toString(),
                 QStringLiteral("Exported. The file opens with its passphrase only: keep the two apart."));
        const QByteArray sealed = contentsOf(served.boxes.path("sealed.zorv"));
        QVERIFY(core::isSealedFile(sealed));
        QVERIFY(!sealed.contains("s3cret"));

        served.boxes.open = served.boxes.path("sealed.zorv");
        view.chooseFile();
        QVERIFY(view.isSealed());
        view.readFile(QStringLiteral("not the passphrase"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBusy(), longEnough);
        QCOMPARE(view.problemText(), QStringLiteral("That passphrase does not open this file."));
        view.readFile(passphrase);
        QTRY_VERIFY_WITH_TIMEOUT(view.isRead(), longEnough);
        QVERIFY2(view.aboutText().startsWith(QStringLiteral("An encrypted file, made by Zorv 0.9.0, on ")),
                 qPrintable(view.aboutText()));
        QVERIFY(!view.holdsPlainSecrets());
        QCOMPARE(view.partList().size(), 4);
        // The server's own machines are on its wall: nothing to add; its saved action is new.
        const QVariantMap devices = view.partList().at(0).toMap();
        QCOMPARE(devices.value("label").toString(), QStringLiteral("KVMs and servers: 0 to add"));
        const QVariantMap actions = view.partList().at(1).toMap();
        QCOMPARE(actions.value("lines").toList().first().toMap().value("typed").toString(), QStringLiteral("hello"));
        view.takeIn({QStringLiteral("actions"), QStringLiteral("wall")}, passphrase);
        QVERIFY(asked.done.wait(longEnough));
        QCOMPARE(asked.done.last().at(0).toString(), QStringLiteral("0 devices added, 1 saved actions, wall settings replaced"));
        QVERIFY(asked.done.last().at(1).toBool());
        QVERIFY(view.chosenName().isEmpty());
    }

    // The serving side: an approval asked while another app password box is open is refused,
    // a cancelled one resets the view, and leaving the wall resets it.
    void servingSide()
    {
        Served served;
        QVERIFY2(served.start(), qPrintable(served.fake.trouble()));
        FilesView& view = served.view;
        Asked asked(view);
        served.boxes.save = served.boxes.path(QStringLiteral("w.zorv"));

        served.lock.lock->ask(QStringLiteral("password"));
        view.exportWall({QStringLiteral("devices")}, passphrase, QStringLiteral("test"));
        QVERIFY(view.isBusy()); // the answer comes from the event loop
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBusy(), longEnough);
        QCOMPARE(view.problemText(), QStringLiteral("Finish the other app password request first."));
        served.lock.lock->cancel();

        view.exportWall({QStringLiteral("devices")}, passphrase, QStringLiteral("test"));
        QCOMPARE(served.lock.lock->mode(), QStringLiteral("export"));
        served.lock.lock->cancel();
        QVERIFY(!view.isBusy());
        QVERIFY(!QFile::exists(served.boxes.path("w.zorv")));

        // A view that goes back to idle drops its approval.
        view.exportWall({QStringLiteral("devices")}, passphrase, QStringLiteral("test"));
        QCOMPARE(served.lock.lock->mode(), QStringLiteral("export"));
        view.reset();
        QCOMPARE(served.lock.lock->mode(), QString());

        QVERIFY(writeFile(served.boxes.path("f.json"), R"({"format":"zorv-export","version":1,"wall":{"interval":2}})"));
        served.boxes.open = served.boxes.path("f.json");
        view.chooseFile();
        view.readFile(QString());
        QTRY_VERIFY_WITH_TIMEOUT(view.isRead(), longEnough);
        served.opened.view->goToOwnWall();
        QTRY_VERIFY_WITH_TIMEOUT(view.chosenName().isEmpty(), longEnough);
        QVERIFY(!view.isRead());
        // Away from the server's wall a request is never answered: the view is reset.
        view.exportWall({QStringLiteral("devices")}, {}, QStringLiteral("test"));
        QVERIFY(!view.isBusy());
        QCOMPARE(asked.done.count(), 0);
    }

    // A sealed file of this PC's wall is read and taken in by the server, and the server's sealed
    // export opens on this PC: both sides seal with the same associated data.
    void aFileMovesBothWays()
    {
        Served served;
        QVERIFY2(served.start(), qPrintable(served.fake.trouble()));
        FilesView& view = served.view;
        Asked asked(view);
        const QByteArray own = test::sealedWallFile(QStringLiteral("Rack one"), QStringLiteral("https://127.0.0.61"),
                                                    QStringLiteral("first secret"), QStringLiteral("Log in"),
                                                    QStringLiteral("admin\nfirst secret"), passphrase);
        QVERIFY(!own.isEmpty());
        QVERIFY(writeFile(served.boxes.path("own.zorv"), own));
        served.boxes.open = served.boxes.path("own.zorv");
        view.chooseFile();
        QVERIFY(view.isSealed());
        view.readFile(passphrase);
        QTRY_VERIFY_WITH_TIMEOUT(view.isRead(), longEnough);
        QVERIFY2(view.problemText().isEmpty(), qPrintable(view.problemText()));
        const QVariantMap devices = view.partList().at(0).toMap();
        QCOMPARE(devices.value("lines").toList().first().toMap().value("text").toString(),
                 QString::fromUtf8("Rack one · 127.0.0.61 · its certificate is checked against the public list"));
        QCOMPARE(view.partList().at(1).toMap().value("lines").toList().first().toMap().value("typed").toString(),
                 QStringLiteral("admin\u21b5\nfirst secret"));
        view.takeIn({QStringLiteral("devices"), QStringLiteral("actions")}, passphrase);
        QVERIFY(asked.done.wait(longEnough));
        QCOMPARE(asked.done.last().at(0).toString(), QStringLiteral("1 device added, 1 saved actions"));

        served.boxes.save = served.boxes.path(QStringLiteral("server.zorv"));
        view.exportWall({QStringLiteral("devices"), QStringLiteral("actions")}, passphrase, QStringLiteral("test"));
        served.lock.lock->submit(lockrig::goodPassword, QString(), QString());
        QVERIFY(asked.done.wait(longEnough));
        const QByteArray exported = contentsOf(served.boxes.path("server.zorv"));
        const base::Result<core::exchange::Content> opened = core::exchange::open(
            exported, passphrase.toUtf8(), true, core::exchange::systemDerive(), {});
        QVERIFY2(opened.ok(), opened.ok() ? "" : opened.error().message.c_str());
        QVERIFY(opened->sealed);
        QCOMPARE(opened->devices->size(), size_t(4));
        QCOMPARE(opened->devices->front().password, QStringLiteral("s3cret"));
        QCOMPARE(opened->devices->back().name, QStringLiteral("Rack one"));
        QCOMPARE(opened->actions->front().text, QStringLiteral("hello"));
        QCOMPARE(core::exchange::open(exported, "another passphrase", true, core::exchange::systemDerive(), {})
                     .error()
                     .codeText(),
                 QStringLiteral("wrong_passphrase"));
    }
};

QTEST_MAIN(TestFilesView)
#include "tst_files_view.moc"
