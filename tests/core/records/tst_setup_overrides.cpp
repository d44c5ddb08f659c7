#include "core/records/setup_overrides.h"
#include "core/store/profile.h"
#include "core/store/settings.h"
#include "support/read_only_folder.h"
#include "support/settings_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using zorv::core::SetupOverrides;

namespace {

const QUrl first(QStringLiteral("https://bmc-1.example"));
const QUrl second(QStringLiteral("https://bmc-2.example:8443"));

QString serverOf(const QString& uuid)
{
    return u"server:"_qs
           + QString::fromLatin1(QCryptographicHash::hash(uuid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

const QString machineA = serverOf(u"4c4c4544-0042-3510-8052-b4c04f4b4e32"_qs);
const QString controllerA = QString(32, u'c');
const QString placeholder = serverOf(u"03000200-0400-0500-0006-000700080009"_qs);
const QString otherPlaceholder = serverOf(u"00020003-0004-0005-0006-000700080009"_qs);

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject serverEntry(const QString& address, const QString& machine, const QDateTime& doubt, bool queued)
{
    return QJsonObject{{u"address"_qs, address}, {u"machine"_qs, machine},
                       {u"since"_qs, doubt.toString(Qt::ISODateWithMs)},
                       {u"doubtUntil"_qs, doubt.toString(Qt::ISODateWithMs)}, {u"queued"_qs, queued}};
}

QByteArray fileOf(const QJsonArray& servers)
{
    return QJsonDocument(QJsonObject{{u"version"_qs, 1}, {u"servers"_qs, servers}}).toJson();
}

} // namespace

class SetupOverridesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    QString settingsPath;
    QString path;
    QDateTime wall = QDateTime(QDate(2025, 1, 31), QTime(12, 34, 56, 789), Qt::UTC);
    qint64 steady = 500000;

    std::unique_ptr<SetupOverrides> open(const QString& at)
    {
        return std::make_unique<SetupOverrides>(at, [this] { return wall; }, [this] { return steady; }, 2, 0);
    }

    void writeFile(const QByteArray& bytes)
    {
        QVERIFY(fixture::writeFile(path, bytes));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder.filePath(name));
        settingsPath = folder.filePath(u"settings.json"_qs);
        path = zorv::core::setupOverridesPathOf(settingsPath);
    }

    void notesSurviveARestartAndEveryChangeIsWhole()
    {
        auto notes = open(path);
        QVERIFY(!QFile::exists(path));
        const auto noting = notes->note(first, machineA + controllerA, wall.addSecs(300));
        QVERIFY(noting.recorded);
        QVERIFY(!noting.full);
        QVERIFY(!noting.earlier);
        // Each change is on disk at once: a crash right after it loses nothing.
        QCOMPARE(SetupOverrides::readBytes(readAll(path)).notes.size(), 1);
        QVERIFY(notes->note(second, QString(), wall.addSecs(60)).recorded);
        QVERIFY(notes->markQueued(second, QString()));
        QVERIFY(!notes->markQueued(second, QString()));
        const auto afterQueued = SetupOverrides::readBytes(readAll(path));
        QVERIFY(afterQueued.whole);
        QCOMPARE(afterQueued.notes.size(), 2);
        QVERIFY(afterQueued.notes[1].queued);
        QVERIFY(readAll(path).contains("\"since\":\"2025-01-31T12:34:56.789Z\""));
        notes.reset(); // nothing is written at the end

        auto again = open(path);
        const auto a = again->find(QUrl(u"https://moved.example"_qs), machineA);
        QVERIFY(a);
        QCOMPARE(a->address, first.toString());
        QCOMPARE(a->machine, machineA); // the machine key, without the controller
        QCOMPARE(a->since, wall);
        QCOMPARE(a->doubtUntil, wall.addSecs(300));
        QCOMPARE(a->steadyDeadline, std::optional<qint64>(steady + 300000));
        const auto b = again->find(second, QString());
        QVERIFY(b && b->queued);
        QVERIFY(again->busy());
        QCOMPARE(again->unreadableWarning(), QString());
    }

    void notingAgainKeepsTheLaterDoubt()
    {
        auto notes = open(path);
        notes->note(first, machineA, wall.addSecs(300));
        auto noting = notes->note(first, machineA, wall.addSecs(100));
        QVERIFY(noting.earlier);
        QCOMPARE(noting.earlier->doubtUntil, wall.addSecs(300));
        QCOMPARE(notes->find(first, machineA)->doubtUntil, wall.addSecs(300));
        noting = notes->note(first, machineA, wall.addSecs(500));
        QCOMPARE(noting.earlier->doubtUntil, wall.addSecs(300));
        QCOMPARE(notes->find(first, machineA)->doubtUntil, wall.addSecs(500));
        QCOMPARE(notes->find(first, machineA)->steadyDeadline, std::optional<qint64>(steady + 500000));
    }

    void theTwoHundredAndFiftySeventhIsRefused()
    {
        auto notes = open(path);
        for (int i = 0; i < 256; ++i)
            QVERIFY(notes->note(QUrl(u"https://bmc-%1.example"_qs.arg(i)), QString(), wall).recorded);
        const QByteArray bytes = readAll(path);
        const auto noting = notes->note(QUrl(u"https://one-more.example"_qs), QString(), wall);
        QVERIFY(noting.full);
        QVERIFY(!noting.recorded);
        QCOMPARE(readAll(path), bytes);
        QVERIFY(notes->note(QUrl(u"https://bmc-3.example"_qs), QString(), wall).recorded); // noted already
    }

    void serversAreMatchedByTheirNumber_data()
    {
        QTest::addColumn<QString>("notedMachine");
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("found");
        QTest::newRow("same number, another address") << machineA << second << machineA + controllerA << true;
        QTest::newRow("another number, same address") << machineA << first << serverOf(u"x"_qs) << false;
        QTest::newRow("no number: the address") << QString() << first << machineA << true;
        QTest::newRow("no number: another address") << QString() << second << machineA << false;
        QTest::newRow("a placeholder: the address") << placeholder << first << otherPlaceholder << true;
        QTest::newRow("a placeholder: another address") << placeholder << second << placeholder << false;
        QTest::newRow("the zero form: another address")
            << u"server:00000000000000000000000000000000"_qs << second << u"server:00000000000000000000000000000000"_qs << false;
    }

    void serversAreMatchedByTheirNumber()
    {
        QFETCH(QString, notedMachine);
        QFETCH(QUrl, address);
        QFETCH(QString, machine);
        QFETCH(bool, found);
        auto notes = open(path);
        notes->note(first, notedMachine, wall);
        QCOMPARE(notes->find(address, machine).has_value(), found);
    }

    void aDoubtTooFarAheadDoesNotCount()
    {
        writeFile(fileOf({serverEntry(first.toString(), QString(), wall.addSecs(1800), false)}));
        auto notes = open(path);
        QVERIFY(!notes->find(first, QString())->steadyDeadline);
        QVERIFY(!notes->busy());
        QVERIFY(!notes->due(first, QString(), wall));
        QVERIFY(notes->due(first, QString(), wall.addSecs(1800)));
    }

    void theSteadyClockDecides()
    {
        auto notes = open(path);
        notes->note(first, QString(), wall.addSecs(120));
        QVERIFY(notes->busy());
        wall = wall.addSecs(-3600); // the wall clock is set back
        QVERIFY(!notes->due(first, QString(), wall));
        steady += 120000;
        QVERIFY(!notes->busy());
        QVERIFY(notes->due(first, QString(), wall));
        QVERIFY(!notes->find(first, QString()));
        QCOMPARE(SetupOverrides::readBytes(readAll(path)).notes.size(), 0);
    }

    void aQueuedNoteIsOnlyRemoved()
    {
        auto notes = open(path);
        notes->note(first, QString(), wall);
        notes->markQueued(first, QString());
        QVERIFY(!notes->clear(first, QString()));
        QVERIFY(!notes->due(first, QString(), wall.addDays(1)));
        QVERIFY(notes->find(first, QString()));
        notes->unmarkQueued(first, QString());
        QVERIFY(notes->clear(first, QString()));
        notes->note(first, QString(), wall);
        notes->markQueued(first, QString());
        notes->remove(first, QString());
        QVERIFY(!notes->find(first, QString()));
    }

    void aServerTwiceInTheFileIsOneNote()
    {
        writeFile(fileOf({serverEntry(first.toString(), QString(), wall.addSecs(60), true),
                          serverEntry(first.toString(), QString(), wall.addSecs(120), false)}));
        auto notes = open(path);
        const auto note = notes->find(first, QString());
        QCOMPARE(note->doubtUntil, wall.addSecs(120));
        QVERIFY(note->queued);
        QCOMPARE(notes->unreadableWarning(), QString());
    }

    void anUnreadableFileIsSetAside()
    {
        QJsonArray many;
        for (int i = 0; i < 300; ++i)
            many.append(serverEntry(u"https://bmc-%1.example"_qs.arg(i), QString(), wall, false));
        writeFile(fileOf(many));
        auto notes = open(path);
        QVERIFY(notes->find(QUrl(u"https://bmc-255.example"_qs), QString()));
        QVERIFY(!notes->find(QUrl(u"https://bmc-256.example"_qs), QString()));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Zorv: which servers' BIOS setup boot override may be set could "
                                                      "not be read whole: put aside as "_qs
                                                      + QDir::toNativeSeparators(path + u".unreadable")));
        QVERIFY(notes->setAside().ok());
        QCOMPARE(notes->unreadableWarning(),
                 u"Zorv could not read all of its note of which of this PC's servers may still boot into their BIOS "
                 "setup (settings.json.setup-overrides). It is kept as it was, as settings.json.setup-overrides.unreadable "
                 "beside the settings, and a server it names may say nothing of it on its card. Look at the boot override "
                 "of this PC's servers in their BMCs."_qs);
        QCOMPARE(QJsonDocument::fromJson(readAll(path + u".unreadable")).object().value(u"servers").toArray().size(), 300);

        // A second unreadable file, found before a write, goes to the next name.
        writeFile("{\"version\":1,\"servers\":[{\"address\":\"not a url\"}]}");
        auto later = open(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"put aside as .*\\.unreadable-2$"_qs));
        QVERIFY(later->note(first, QString(), wall).recorded);
        QVERIFY(QFile::exists(path + u".unreadable-2"));
        QVERIFY(SetupOverrides::readBytes(readAll(path)).whole);
    }

    void aFileThatCannotBeReadNorMovedIsLeftAlone()
    {
        writeFile("{\"version\":2,\"servers\":[]}");
        ReadOnlyFolder readOnly(folder.path());
        if (!readOnly.held())
            QSKIP("the folder cannot be made read-only here");
        auto notes = open(path);
        QTest::ignoreMessage(QtWarningMsg, "Zorv: which servers' BIOS setup boot override may be set could not be "
                                           "written down: its file could not be read, and could not be put aside");
        const auto noting = notes->note(first, QString(), wall.addSecs(60));
        QVERIFY(!noting.recorded);
        QVERIFY(notes->find(first, QString())); // held in memory
        QCOMPARE(readAll(path), QByteArray("{\"version\":2,\"servers\":[]}"));
        const auto aside = notes->setAside();
        QVERIFY(!aside.ok());
        QCOMPARE(aside.error().codeText(), u"settings"_qs);
        QVERIFY(notes->unreadableWarning().contains(u"and could not put it aside: another program may hold it."));
    }

    void notesMadeBeforeTheFileAreMergedIntoIt()
    {
        writeFile(fileOf({serverEntry(first.toString(), QString(), wall.addSecs(60), false)}));
        auto notes = open(QString());
        QVERIFY(notes->note(first, QString(), wall.addSecs(120)).recorded); // memory only
        QVERIFY(notes->note(second, QString(), wall.addSecs(30)).recorded);
        notes->openAt(path);
        const auto reading = SetupOverrides::readBytes(readAll(path));
        QCOMPARE(reading.notes.size(), 2);
        QCOMPARE(reading.notes[0].doubtUntil, wall.addSecs(120));
        QCOMPARE(reading.notes[1].address, second.toString());
    }

    void pressesKeepItBusy()
    {
        auto notes = open(path);
        QVERIFY(!notes->busy());
        auto press = notes->pressUnderWay();
        auto copy = press;
        QVERIFY(notes->busy());
        press.reset();
        QVERIFY(notes->busy());
        copy.reset();
        QVERIFY(!notes->busy());
    }

    void goneServersAreForgottenAndOthersWarned()
    {
        zorv::core::Settings settings(settingsPath);
        auto values = settings.values();
        auto kept = fixture::kvm(u"0000000a"_qs, u"redfish"_qs, first.toString());
        kept.name = u"Rack 4"_qs;
        auto unnamed = fixture::kvm(u"0000000b"_qs, u"redfish"_qs, u"https://bmc-3.example"_qs);
        values.kvms = {kept, unnamed, fixture::kvm(u"0000000c"_qs, u"kvmd"_qs, second.toString())};
        QVERIFY(settings.save(values).ok());

        auto notes = open(path);
        notes->note(first, QString(), wall.addSecs(-10));
        notes->note(QUrl(u"https://bmc-3.example"_qs), QString(), wall.addSecs(-10));
        notes->markQueued(QUrl(u"https://bmc-3.example"_qs), QString());
        notes->note(second, QString(), wall.addSecs(-10)); // a kvmd at that address is no server
        notes->note(QUrl(u"https://gone.example"_qs), QString(), wall.addSecs(60)); // still in doubt
        steady += 1; // the first three have passed
        QVERIFY(notes->forgetGone(settings));
        QVERIFY(notes->find(first, QString()));
        QVERIFY(!notes->find(second, QString()));
        QVERIFY(notes->find(QUrl(u"https://gone.example"_qs), QString()));
        QVERIFY(!notes->forgetGone(settings));

        QCOMPARE(notes->startWarnings(settings.values().kvms),
                 QStringList({u"Rack 4: its BIOS setup boot override may still be set from a start into BIOS setup that "
                              "did not end, so the server's next boot may land in the BIOS setup. Look at its boot "
                              "override, or start into BIOS setup again."_qs,
                              u"https://bmc-3.example: the controller queued a change of its BIOS setup boot override "
                              "that Zorv could not follow, so the server's next boot may land in the BIOS setup. Check "
                              "the boot override in its BMC; this is said until a start into BIOS setup here ends as it "
                              "should."_qs}));
    }
};

QTEST_GUILESS_MAIN(SetupOverridesTest)
#include "tst_setup_overrides.moc"
