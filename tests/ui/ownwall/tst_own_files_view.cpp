// The own-files boxes' view over this PC's wall: a file made (plain or sealed), saved under a
// name that says what it is, chosen (looked at off the GUI thread), read with its passphrase,
// laid out, ticked and taken, with each wait's late answer dropped and each refusal in its
// sentence; the app lock's approval of a sealed file, refused, cancelled and given, and its
// restriction; and no copy of a passphrase or a password left in the process's memory once the
// work is over.
#include "core/support/held_sealing.h"
#include "core/support/quick_sealing.h"
#include "support/heap_search.h"
#include "support/lock_rig.h"
#include "support/own_wall_rig.h"

#include "base/wipe.h"
#include "core/localwall/kvm_password.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/ownwall/own_wall.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

using namespace zorv;

namespace {

core::OwnKvm kvm(const QString& id, const QString& kind, const QString& address, const QString& name = {})
{
    core::OwnKvm record;
    record.id = id;
    record.kind = kind;
    record.address = address;
    record.name = name;
    return record;
}

// Every wipe while watched: its length and whether it ran on the GUI thread.
std::mutex wipesHeld;
std::vector<std::pair<qint64, bool>> wipes;

void noteWipe(const void*, qint64 length)
{
    const bool onTheGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    const std::lock_guard<std::mutex> hold(wipesHeld);
    wipes.emplace_back(length, onTheGuiThread);
}

} // namespace

class TestOwnFilesView : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OwnWallRig> rig;
    std::unique_ptr<ui::OwnFilesView> view;
    QString saveAnswer;
    QString openAnswer;
    QStringList suggested;

    ui::OwnWall& openWall(const QList<core::OwnKvm>& records, ui::AppLock* lock = nullptr)
    {
        rig = std::make_unique<test::OwnWallRig>();
        [&] { QVERIFY(rig->write(records)); }();
        ui::OwnWall& own = rig->open();
        own.useSealing(test::quickSealing());
        view = std::make_unique<ui::OwnFilesView>();
        view->setMomentMs(20);
        view->setFileDoor(ui::FileDoor{[this](const QString& name) -> base::Result<QString> {
                                           suggested << name;
                                           return saveAnswer;
                                       },
            [this]() -> base::Result<QString> { return openAnswer; }});
        if (lock)
            view->useAppLock(lock);
        own.serve(*view);
        return own;
    }

    QString inFolder(const QString& name) const { return rig->folder.filePath(name); }

    // Makes a file of the whole wall and saves it under the name given.
    void makeAndSave(const QString& passphrase, const QString& name)
    {
        QSignalSpy made(view.get(), &ui::OwnFilesView::fileWasMade);
        view->makeSelectedFile(passphrase, true, true, true);
        QVERIFY(view->isBusy());
        QVERIFY(made.wait(20000));
        QVERIFY(view->isMade());
        QVERIFY(!view->maySave());
        view->setBesideOnShow(true);
        QVERIFY(QTest::qWaitFor([&] { return view->maySave(); }, 5000));
        saveAnswer = inFolder(name);
        view->saveFile();
        QVERIFY(!view->isMade());
    }

    // A plain file of `devices` KVMs, the first with the password given (as JSON writes it), and
    // a saved text of that password; the test's own copies are zeroed.
    void writePlainFile(const QString& name, QByteArray password, int devices)
    {
        QByteArray plain;
        plain.reserve(256 + 2 * password.size() + qsizetype(devices) * 64);
        plain.append("{\"format\": \"zorv-export\", \"version\": 1, \"devices\": [");
        for (int i = 0; i < devices; ++i) {
            plain.append(i == 0 ? "" : ",");
            plain.append("{\"name\": \"Desk " + QByteArray::number(i) + "\", \"address\": \"https://10.1."
                + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250 + 1) + "\"");
            if (i == 0) {
                plain.append(", \"password\": \"");
                plain.append(password);
                plain.append("\"");
            }
            plain.append("}");
        }
        plain.append("], \"actions\": [{\"name\": \"Sign in\", \"kind\": \"text\", \"text\": \"");
        plain.append(password);
        plain.append("\"}]}");
        QFile file(inFolder(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(file.write(plain), plain.size());
        file.close();
        base::wipe(plain);
        base::wipe(password);
    }

    // Chooses the file and waits for the look at it to end.
    bool choose(const QString& name)
    {
        openAnswer = inFolder(name);
        view->chooseFile();
        return QTest::qWaitFor([&] { return !view->isBusy(); }, 20000);
    }

    // Chooses the file and reads it; waits for the list to settle.
    bool chooseAndRead(const QString& name, const QString& passphrase)
    {
        if (!choose(name) || view->chosenName() != name)
            return false;
        QSignalSpy read(view.get(), &ui::OwnFilesView::fileWasRead);
        view->readFile(passphrase);
        if (!read.wait(20000))
            return false;
        view->setLookedAt(true);
        return QTest::qWaitFor([&] { return view->isSettled(); }, 5000);
    }

private Q_SLOTS:
    void cleanup()
    {
        view.reset();
        rig.reset();
    }

    // A sealed file of two KVMs goes out under a name with ".zorv" added, and comes back in
    // with the password after both were removed; a wrong passphrase leaves the file chosen.
    void sealedRoundTrip()
    {
        const core::OwnKvm first = kvm("00000001", "kvmd", "https://127.0.0.41", "Rack one");
        const core::OwnKvm second = kvm("00000002", "vnc", "vnc://127.0.0.42");
        ui::OwnWall& own = openWall({first, second});
        QVERIFY(rig->secrets.keep(core::secretNameOf(first.id),
            core::passwordBinding(first).value() + QByteArray("first secret")).ok());

        QSignalSpy exported(view.get(), &ui::OwnFilesView::exported);
        makeAndSave(QStringLiteral("a long passphrase"), QStringLiteral("wall"));
        QCOMPARE(exported.size(), 1);
        QCOMPARE(exported.first().first().toString(),
            QStringLiteral("Exported to wall.zorv. The file opens with its passphrase only: keep the two apart."));
        QVERIFY(suggested.first().endsWith(u".zorv"));
        QVERIFY(QFile::exists(inFolder("wall.zorv")));

        QVERIFY(own.wall().remove(first.id).ok());
        QVERIFY(own.wall().remove(second.id).ok());
        QVERIFY(choose(QStringLiteral("wall.zorv")));
        QVERIFY(view->isSealed());
        QSignalSpy failed(view.get(), &ui::OwnFilesView::changed);
        view->readFile(QStringLiteral("another passphrase"));
        QVERIFY(QTest::qWaitFor([&] { return !view->isBusy(); }, 20000));
        QVERIFY(!view->problemText().isEmpty());
        QCOMPARE(view->chosenName(), QStringLiteral("wall.zorv"));

        QVERIFY(chooseAndRead(QStringLiteral("wall.zorv"), QStringLiteral("a long passphrase")));
        // Addresses of this PC itself want a look and are not ticked at first.
        QCOMPARE(view->counts(), QStringLiteral("3 items from this file are listed. None is ticked. 3 are not ticked "
                                                "and want a look."));
        view->setTicked(1, true);
        view->setTicked(2, true);
        QCOMPARE(view->tickedCount(), 2);
        QVERIFY(!view->mayTake()); // the first tick holds Take back for a moment
        QCOMPARE(view->foldedNotes(), 0);
        QVERIFY(QTest::qWaitFor([&] { return view->mayTake(); }, 5000));
        QSignalSpy taken(view.get(), &ui::OwnFilesView::taken);
        view->take();
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.first().at(0).toString(),
            QStringLiteral("2 KVMs were taken onto this wall."));
        QVERIFY(taken.first().at(1).toBool());
        QVERIFY(view->isHeldAfterTaking());
        QCOMPARE(own.wall().kvms().size(), 2);
        const core::OwnKvm back = own.wall().kvms().first();
        QCOMPARE(back.name, QStringLiteral("Rack one"));
        QCOMPARE(rig->secrets.find(core::secretNameOf(back.id)).mid(core::passwordBinding(back)->size()),
            QByteArray("first secret"));
    }

    // A taking where one ticked KVM came onto the wall meanwhile stays in the box with what was
    // not taken; closing the box tells its summary.
    void partlyTaken()
    {
        ui::OwnWall& own = openWall({kvm("00000001", "kvmd", "https://127.0.0.51"),
            kvm("00000002", "kvmd", "https://127.0.0.52"), kvm("00000003", "kvmd", "https://127.0.0.53")});
        makeAndSave(QString(), QStringLiteral("plain.zorv"));
        QVERIFY(QFile::exists(inFolder("plain.json")));
        for (const QString id : {"00000001", "00000002", "00000003"})
            QVERIFY(own.wall().remove(id).ok());
        view->reset();
        QVERIFY(chooseAndRead(QStringLiteral("plain.json"), QStringLiteral("ignored")));
        QVERIFY(!view->isSealed());
        view->openNotes();
        QVERIFY(QTest::qWaitFor([&] { return view->isSettled(); }, 5000));
        for (const int place : {1, 2, 3})
            view->setTicked(place, true);
        QVERIFY(own.wall().add(kvm(QString(), "kvmd", "http://127.0.0.52"), QString()).ok());
        QVERIFY(QTest::qWaitFor([&] { return view->mayTake(); }, 5000));
        QSignalSpy taken(view.get(), &ui::OwnFilesView::taken);
        view->take();
        QVERIFY(taken.isEmpty());
        QVERIFY(view->hasTaken());
        QCOMPARE(view->tookSummaryText(), QStringLiteral("2 of 3 KVMs were taken onto this wall."));
        QCOMPARE(view->notTakenList().size(), 1);
        QCOMPARE(view->notTakenList().first().toMap().value("device").toString(), QStringLiteral("https://127.0.0.52"));
        view->reset();
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.first().at(1).toBool(), false);
    }

    // Refusals in their sentences; none begins a wait.
    void refusals()
    {
        openWall({});
        view->makeSelectedFile(QString(), false, false, false);
        QCOMPARE(view->problemText(), QStringLiteral("Choose at least one part for the file."));
        view->readFile(QString());
        QCOMPARE(view->problemText(), QStringLiteral("Choose a file first."));
        QVERIFY(QFile(inFolder("other.json")).open(QIODevice::WriteOnly));
        QSignalSpy another(view.get(), &ui::OwnFilesView::fileIsAnother);
        QVERIFY(choose(QStringLiteral("other.json")));
        QVERIFY(!view->problemText().isEmpty());
        QVERIFY(view->chosenName().isEmpty());
        QCOMPARE(another.size(), 1);

        // The extended name is there already: nothing is written over it.
        QVERIFY(QFile(inFolder("taken.zorv")).open(QIODevice::WriteOnly));
        QSignalSpy made(view.get(), &ui::OwnFilesView::fileWasMade);
        view->makeSelectedFile(QStringLiteral("a long passphrase"), false, false, true);
        QVERIFY(made.wait(20000));
        view->setBesideOnShow(true);
        QVERIFY(QTest::qWaitFor([&] { return view->maySave(); }, 5000));
        saveAnswer = inFolder("taken");
        view->saveFile();
        QCOMPARE(view->problemText(), QStringLiteral("This file is kept under a name that says what it is: taken.zorv. "
                                                     "A file of that name is there already, and nobody was asked "
                                                     "whether to write over it. Choose another name."));
        QVERIFY(view->isMade());
        QCOMPARE(QFile(inFolder("taken.zorv")).size(), 0);
    }

    // Closing the box while a file is made: busy ends at once and the late answer is dropped.
    void closedWhileMaking()
    {
        openWall({});
        QSignalSpy made(view.get(), &ui::OwnFilesView::fileWasMade);
        view->makeSelectedFile(QString(), true, true, true);
        QVERIFY(view->isMaking());
        view->close();
        QVERIFY(!view->isBusy());
        QVERIFY(QTest::qWaitFor([] { return !core::exchange::workUnderWay(); }, 20000));
        QTest::qWait(20);
        QVERIFY(made.isEmpty());
        QVERIFY(!view->isMade());
    }

    // A chosen file is parsed whole to know what it is, and a plain one holds its passwords as
    // they are: that parse runs on the wall-file worker, off the GUI thread, with what it read
    // zeroed there; the answer comes after the call returned. The worker takes one file at a
    // time: while another's key is being made, the choice is told to wait.
    void aChosenFileIsLookedAtOffTheGuiThread()
    {
        openWall({});
        const QByteArray password(61, 'p');
        QFile file(inFolder("plain.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"format\": \"zorv-export\", \"version\": 1, \"devices\": [{\"address\": "
                   "\"https://127.0.0.91\", \"password\": \"" + password + "\"}]}");
        file.close();

        {
            const std::lock_guard<std::mutex> hold(wipesHeld);
            wipes.clear();
        }
        base::setWipeWatcher(&noteWipe);
        openAnswer = inFolder("plain.json");
        view->chooseFile();
        const bool answeredInTheCall = !view->isBusy() || !view->chosenName().isEmpty();
        const bool answered = QTest::qWaitFor([&] { return !view->isBusy(); }, 20000);
        base::setWipeWatcher(nullptr);
        QVERIFY(!answeredInTheCall);
        QVERIFY(answered);
        QCOMPARE(view->chosenName(), QStringLiteral("plain.json"));
        QVERIFY(!view->isSealed());
        QVERIFY(view->problemText().isEmpty());
        int passwordWipes = 0;
        for (const auto& [length, onTheGuiThread] : wipes) {
            if (length != 2 * password.size())
                continue;
            ++passwordWipes;
            QVERIFY2(!onTheGuiThread, "the file's password was parsed on the GUI thread");
        }
        QVERIFY(passwordWipes > 0);

        auto gate = std::make_shared<test::KeyGate>();
        {
            core::exchange::FileWork other(test::heldSealing(gate));
            QObject asker;
            other.seal(core::exchange::Content{}, QStringLiteral("a long passphrase"), &asker,
                [](base::Result<core::exchange::Written>) {});
            QVERIFY(QTest::qWaitFor([&] { return gate->reached.load(); }, 20000));
            view->reset();
            QVERIFY(choose(QStringLiteral("plain.json")));
            QVERIFY(view->chosenName().isEmpty());
            QCOMPARE(view->noteText(), QStringLiteral("Another file is being worked on just now, and one is worked on at "
                                                      "a time. That passes: try again in a moment."));
        }
        QVERIFY(choose(QStringLiteral("plain.json")));
        QCOMPARE(view->chosenName(), QStringLiteral("plain.json"));
    }

    // A sealed file waits for the app lock's approval: refused at once while the lock asks
    // something else, dropped with the view's work when the person cancels, made once given;
    // the lock coming to restrict asks the boxes to close and lets everything go.
    void theAppLocksApproval()
    {
        lockrig::OpenLock lock;
        openWall({kvm("00000001", "kvmd", "https://127.0.0.71")}, lock.lock.get());
        const QString passphrase = QStringLiteral("a long passphrase");

        lock.lock->ask(QStringLiteral("password"));
        view->makeSelectedFile(passphrase, true, true, true);
        QVERIFY(!view->isBusy());
        QCOMPARE(view->problemText(), QStringLiteral("Finish the other app password request first."));
        lock.lock->cancel();

        view->makeSelectedFile(passphrase, true, false, false);
        QVERIFY(view->isBusy() && !view->isMaking());
        QCOMPARE(lock.lock->mode(), QStringLiteral("export"));
        lock.lock->cancel();
        QVERIFY(!view->isBusy());
        QVERIFY(view->problemText().isEmpty());
        QVERIFY(!view->isMade());

        QSignalSpy made(view.get(), &ui::OwnFilesView::fileWasMade);
        view->makeSelectedFile(passphrase, true, true, true);
        lock.lock->submit(lockrig::goodPassword, QString(), QString());
        QVERIFY(made.wait(20000));
        QVERIFY(view->isMadeEncrypted());

        QSignalSpy closeAsked(view.get(), &ui::OwnFilesView::closeAsked);
        lock.restrict();
        QVERIFY(closeAsked.size() >= 1);
        QVERIFY(!view->isMade() && !view->isBusy());
        view->makeSelectedFile(passphrase, true, true, true);
        QVERIFY(!view->isBusy());
        lock.open();
        view->makeSelectedFile(QString(), true, true, true);
        QVERIFY(made.wait(20000));
    }

    // An export sealed after the app lock's approval, the file read back with its passphrase
    // and its KVM taken, and a plain file that holds a password chosen and read: once the view
    // and the wall are gone and the kept passwords zeroed, no copy of the passphrase or of
    // either password is left anywhere in the process's writable memory.
    void noCopyOfASecretOutlivesItsUse()
    {
        HeapSearch search;
        const HeapSearch::Canary phrase = search.addCanary("phrase");
        const HeapSearch::Canary password = search.addCanary("password");
        const HeapSearch::Canary plainPassword = search.addCanary("plain");
        const QList<int> plainSought{plainPassword.utf16, plainPassword.utf8, plainPassword.json};
        const QList<int> sought = QList<int>{phrase.utf16, phrase.utf8, password.utf16, password.utf8} + plainSought;
        // The kept passwords zeroed before they go: the store of the test lets go of what it
        // forgets without zeroing it, where the system's store keeps it out of the process.
        auto zeroKept = [this] {
            for (QByteArray& value : rig->secrets.entries)
                base::wipe(value);
            rig->secrets.entries.clear();
        };
        {
            lockrig::OpenLock lock;
            const core::OwnKvm first = kvm("00000001", "kvmd", "https://127.0.0.81", "Rack one");
            ui::OwnWall& own = openWall({first}, lock.lock.get());
            // A quick key that copies nothing of the passphrase (a digest would keep its last
            // block in memory that is not zeroed).
            own.useSealing(core::exchange::Sealing{core::scrypt::Cost{1024, 1, 1},
                [](QByteArrayView phrase, QByteArrayView salt, const core::scrypt::Cost&,
                    std::stop_token) -> base::Result<core::SecretKey> {
                    core::SecretKey key;
                    for (std::size_t i = 0; i < core::SecretKey::size; ++i)
                        key.bytes[i] = char(phrase[qsizetype(i) % phrase.size()] ^ salt[qsizetype(i) % salt.size()] ^ char(i));
                    return key;
                }});
            own.serve(*view);
            {
                QString text = search.textOf(password);
                QByteArray kept = core::boundPassword(*core::passwordBinding(first), text);
                base::wipe(text);
                QVERIFY(rig->secrets.keep(core::secretNameOf(first.id), kept).ok());
                base::wipe(kept);
            }
            QString typed = search.textOf(phrase);
            QSignalSpy made(view.get(), &ui::OwnFilesView::fileWasMade);
            view->makeSelectedFile(typed, true, true, true);
            lock.lock->submit(lockrig::goodPassword, QString(), QString());
            QVERIFY(made.wait(20000));
            view->setBesideOnShow(true);
            QVERIFY(QTest::qWaitFor([&] { return view->maySave(); }, 5000));
            saveAnswer = inFolder("wall.zorv");
            view->saveFile();
            QVERIFY(QFile::exists(saveAnswer));
            // The password was a text only while the file was made: none is left of it as one.
            const HeapSearch::Found afterMaking = search.find(password.utf16);
            QVERIFY2(afterMaking.ok(), qPrintable(afterMaking.trouble));
            QVERIFY2(afterMaking.places.isEmpty(), "a copy of the password is left from the making");

            zeroKept();
            QVERIFY(own.wall().remove(first.id).ok());
            QVERIFY(chooseAndRead(QStringLiteral("wall.zorv"), typed));
            view->setTicked(1, true);
            QVERIFY(QTest::qWaitFor([&] { return view->mayTake(); }, 5000));
            view->take();
            QCOMPARE(own.wall().kvms().size(), 1);
            zeroKept();
            QVERIFY(own.wall().remove(own.wall().kvms().first().id).ok());

            // A plain file of another program may hold a password as it is.
            writePlainFile(QStringLiteral("plain.json"), search.jsonOf(plainPassword), 1);
            QVERIFY(chooseAndRead(QStringLiteral("plain.json"), QString()));
            view->reset();
            QVERIFY(choose(QStringLiteral("plain.json")));
            QVERIFY(!view->chosenName().isEmpty());
            view->reset();
            // Looked for at once too, before later work takes the places of what was let go.
            for (const HeapSearch::Found& found : search.find(plainSought)) {
                QVERIFY2(found.ok(), qPrintable(found.trouble));
                QVERIFY2(found.places.isEmpty(), "a copy of the plain file's password is left");
            }

            base::wipe(typed);
            view.reset();
            zeroKept();
            rig.reset();
        }
        QVERIFY(QTest::qWaitFor([] { return !core::exchange::workUnderWay(); }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QList<HeapSearch::Found> found = search.find(sought);
        for (qsizetype i = 0; i < found.size(); ++i) {
            QVERIFY2(found.at(i).ok(), qPrintable(found.at(i).trouble));
            QVERIFY2(found.at(i).places.isEmpty(), qPrintable(QStringLiteral("%1 copies of a secret (%2) are left")
                                                                  .arg(found.at(i).places.size()).arg(sought.at(i))));
        }
    }

    // The import box closed while a plain file is read (the work holds the file's bytes, and
    // they hold a password as it is), and a saved text revealed and hidden again: once the work
    // is over nothing of either is left.
    void whatAPlainFileHoldsGoesWithTheBox_data()
    {
        QTest::addColumn<bool>("closedWhileRead");
        QTest::newRow("closed while read") << true;
        QTest::newRow("a saved text revealed") << false;
    }

    void whatAPlainFileHoldsGoesWithTheBox()
    {
        QFETCH(bool, closedWhileRead);
        HeapSearch search;
        const HeapSearch::Canary secret = search.addCanary("in-a-plain-file");
        const QList<int> sought{secret.utf16, secret.utf8, secret.json};
        openWall({});
        // Enough devices that the reading is still under way when the box closes.
        writePlainFile(QStringLiteral("plain.json"), search.jsonOf(secret), closedWhileRead ? 1500 : 1);
        QVERIFY(choose(QStringLiteral("plain.json")));
        QCOMPARE(view->chosenName(), QStringLiteral("plain.json"));
        if (closedWhileRead) {
            view->readFile(QString());
            QVERIFY(view->isReading());
            view->close();
        } else {
            QSignalSpy read(view.get(), &ui::OwnFilesView::fileWasRead);
            view->readFile(QString());
            QVERIFY(read.wait(20000));
            QString shown = view->actionText(int(core::WallExchange::firstActionPlace));
            QVERIFY(shown.contains(u"ü\"\\"));
            base::wipe(shown);
            view->close();
        }
        QVERIFY(QTest::qWaitFor([] { return !core::exchange::workUnderWay(); }, 20000));
        QCoreApplication::processEvents();
        for (const HeapSearch::Found& found : search.find(sought)) {
            QVERIFY2(found.ok(), qPrintable(found.trouble));
            QCOMPARE(found.places.size(), 0);
        }
    }

    // A passphrase comes in a field's buffer that the field and the script engine share: it is
    // zeroed in place once the box closes, and left as it is while the box stays open (an
    // approval cancelled, the lock restricting).
    void aFieldsBufferIsZeroedOnceTheBoxCloses()
    {
        lockrig::OpenLock lock;
        openWall({kvm("00000001", "kvmd", "https://127.0.0.91")}, lock.lock.get());
        QString field = QString::fromLatin1("a long passphrase");
        const QString engine = field;
        view->makeSelectedFile(engine, true, false, false);
        QCOMPARE(lock.lock->mode(), QStringLiteral("export"));
        lock.lock->cancel();
        QVERIFY(!view->isBusy());
        QCOMPARE(field, QStringLiteral("a long passphrase"));
        view->makeSelectedFile(engine, true, false, false);
        lock.restrict();
        QCOMPARE(field, QStringLiteral("a long passphrase"));
        lock.open();

        view->reset();
        QCOMPARE(field, QString(17, QChar(0)));
        QString read = QString::fromLatin1("another passphrase");
        view->readFile(read);
        view->reset();
        QCOMPARE(read, QString(18, QChar(0)));
    }

    void texts()
    {
        QCOMPARE(ui::OwnFilesView::durationText(600000), QStringLiteral("10 minutes"));
        QCOMPARE(ui::OwnFilesView::durationText(1500), QStringLiteral("a second"));
        QCOMPARE(ui::OwnFilesView::takenText(0, 1), QStringLiteral("The KVM was not taken onto this wall."));
        QCOMPARE(ui::OwnFilesView::takenText(0, 3), QStringLiteral("None of the 3 KVMs was taken onto this wall."));
        QCOMPARE(ui::OwnFilesView::takenText(1, 1), QStringLiteral("1 KVM was taken onto this wall."));
    }
};

QTEST_MAIN(TestOwnFilesView)
#include "tst_own_files_view.moc"
