// test-needs: keyring display
// A start of the real program keeps every file the program keeps beside its settings, and
// takes only what saves cut short left there; what it makes there is the user's alone, whatever
// the umask.
#include "core/store/profile.h"
#include "core/store/settings.h"
#include "core/store/settings_file.h"
#include "support/program_rig.h"
#include "support/settings_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

class KeptFilesTest : public QObject {
    Q_OBJECT

private:
    ProgramRig rig;
    QString folder;
    QStringList made; // what the program's own first start left in its profile

    bool startAndClose()
    {
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QByteArray errors;
        const bool drawn = window && ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window"));
        const bool closed = window && ProgramRig::quit(*program, *window) == 0;
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
        return drawn && closed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        folder = QFileInfo(rig.settingsPath()).absolutePath();
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        // A umask that lets the group write as well as read, as some systems give each user.
        ::umask(002);
        rig.holdDevices(ProgramRig::devices(2));
        QVERIFY(startAndClose());
        made = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(made.contains(QStringLiteral("settings.json.version")));
    }

    void whatTheStartKeptIsTheUsersAlone()
    {
        struct stat seen {};
        for (const QString& name : made) {
            QVERIFY(::stat(QFile::encodeName(folder + u'/' + name).constData(), &seen) == 0);
            QVERIFY2((seen.st_mode & 07777) == 0600, qPrintable(QStringLiteral("%1 %2").arg(name).arg(seen.st_mode & 07777, 0, 8)));
        }
    }

    void aStartKeepsEveryKeptFile_data()
    {
        QTest::addColumn<QByteArray>("marker");
        for (const char* word : {"locked", "setup", "reset", "screen"})
            QTest::newRow(word) << QByteArray(word) + '\n';
    }

    void aStartKeepsEveryKeptFile()
    {
        QFETCH(QByteArray, marker);
        const QString settings = rig.settingsPath();
        const QMap<QString, QByteArray> kept{
            {QFileInfo(zorv::core::lockedPathOf(settings)).fileName(), marker},
            {QStringLiteral("settings.json.0.1.9.bak"), QByteArrayLiteral("{\"written_by\": \"0.1.9\"}")},
            {QStringLiteral("settings.json.before-0.2.0.bak"), QByteArrayLiteral("{}")},
            {QStringLiteral("settings.json.reset-0.2.0.bak"), QByteArrayLiteral("{}")},
            {QStringLiteral("settings.unreadable.json"), QByteArrayLiteral("not json")},
            {QStringLiteral("settings.unreadable-2.json"), QByteArrayLiteral("not json")},
            {QStringLiteral("updates/setup-0.2.1.log"), QByteArrayLiteral("the setup program's own words")}};
        QVERIFY(QDir(folder).mkpath(QStringLiteral("updates")));
        QVERIFY(QDir(folder).mkpath(QStringLiteral("alert-pictures")));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY(fixture::writeFile(folder + u'/' + it.key(), it.value()));
        const QStringList leftovers{QStringLiteral(".settings.json.saving-Ab12cD"),
                                    QStringLiteral(".settings.json.locked.saving-abcdef"),
                                    QStringLiteral("settings.json.version.Q1w2E3"),
                                    QStringLiteral("updates/setup-handover.json.Q1w2E3"),
                                    QStringLiteral("updates/.setup-handover.json.saving-Ab12cD"),
                                    QStringLiteral("alert-pictures/.pc-1-20261219T140000000Z.jpg.saving-x9Y8z7")};
        for (const QString& leftover : leftovers)
            QVERIFY(fixture::writeFile(folder + u'/' + leftover, "cut short"));

        QVERIFY(startAndClose());
        const QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : made)
            QVERIFY2(after.contains(name), qPrintable(name));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(fixture::readFile(folder + u'/' + it.key()), it.value());
        for (const QString& leftover : leftovers)
            QVERIFY2(!QFileInfo::exists(folder + u'/' + leftover), qPrintable(leftover));
    }

    // A settings file of which the program reads only a part goes aside whole at the start,
    // and what was read is written in its place.
    void aFileReadInPartGoesAsideAtTheStart()
    {
        const QString settings = rig.settingsPath();
        zorv::core::Settings sound(settings, 1, 0);
        QVERIFY(!sound.unreadable());
        QJsonObject object = zorv::core::settingsObject(sound.values());
        object.insert(QStringLiteral("server"), QJsonArray{1});
        object.insert(QStringLiteral("theme"), 3);
        const QByteArray text = QJsonDocument(object).toJson();
        QVERIFY(fixture::writeFile(settings, text));
        for (const QString& name : QDir(folder).entryList({QStringLiteral("settings.unreadable*")}, QDir::Files))
            QVERIFY(QFile::remove(folder + u'/' + name));

        QVERIFY(startAndClose());
        QCOMPARE(fixture::readFile(folder + QStringLiteral("/settings.unreadable.json")), text);
        zorv::core::Settings after(settings, 1, 0);
        QVERIFY(!after.unreadable());
        QCOMPARE(after.values().kvms, sound.values().kvms);
    }
};

QTEST_MAIN(KeptFilesTest)
#include "tst_kept_files.moc"
