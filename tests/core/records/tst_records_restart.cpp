// test-needs: keyring
#include "core/records/own_actions.h"
#include "core/records/setup_overrides.h"
#include "core/secrets/pacing_file.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/profile.h"
#include "core/store/settings.h"
#include "support/settings_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The local records across a real end and start of the program: one process keeps wrong
// passwords, a setup-override note and a saved text action the way the program does, with
// the system's saved secrets, and ends; this process then starts from what it left behind.

using zorv::core::ActionKind;
using zorv::core::OwnActions;
using zorv::core::PacingFile;
using zorv::core::SecretStore;
using zorv::core::Settings;
using zorv::core::SetupOverrides;
using zorv::core::SignInPacing;

namespace {

const QUrl device(QStringLiteral("https://kvm.example"));
const QUrl server(QStringLiteral("https://bmc.example"));
const QString savedText = QStringLiteral("hunter2 is the password");
const SignInPacing::Paces paces{60000, 1000, 3000};

std::unique_ptr<SecretStore> systemSecrets()
{
    return zorv::core::windowsSecrets(QStringLiteral("ZORV Devozid"));
}

SignInPacing::Key deviceKey()
{
    return SignInPacing::keyOf(u"login", device, u"admin", u"wrong");
}

// The first run: what it keeps is only written down on the way out or as it goes.
int firstRun(const QString& settingsPath)
{
    const std::unique_ptr<SecretStore> secrets = systemSecrets();
    SignInPacing& pacing = SignInPacing::shared();
    PacingFile pacingFile(pacing, zorv::core::signInsPathOf(settingsPath), *secrets);
    pacingFile.read();
    SetupOverrides::shared().openAt(zorv::core::setupOverridesPathOf(settingsPath));
    Settings settings(settingsPath);
    OwnActions actions(settings, *secrets);

    pacing.wrongPassword(deviceKey(), paces);
    pacing.wrongPassword(deviceKey(), paces);
    if (!SetupOverrides::shared().note(server, QString(), QDateTime::currentDateTimeUtc().addSecs(300)).recorded)
        return 2;
    if (!actions.add(OwnActions::Typed{u"Sign in"_qs, ActionKind::Text, QString(), savedText, true, false}))
        return 3;
    return 0; // the pacing file's change is still pending: its last write happens now
}

} // namespace

class RecordsRestartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pacingNotesAndActionsSurviveARestart()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString settingsPath = folder.filePath(u"settings.json"_qs);
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QCoreApplication::applicationFilePath(), {u"--first-run"_qs, settingsPath});
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        // Neither the text nor the device lies in the clear beside the settings.
        for (const QString& path : {settingsPath, zorv::core::signInsPathOf(settingsPath)}) {
            const QByteArray bytes = fixture::readFile(path);
            QVERIFY2(!bytes.isEmpty(), qPrintable(path));
            QVERIFY(!bytes.contains("hunter2"));
        }
        QVERIFY(!fixture::readFile(zorv::core::signInsPathOf(settingsPath)).contains("kvm.example"));

        const std::unique_ptr<SecretStore> secrets = systemSecrets();
        SignInPacing& pacing = SignInPacing::shared();
        PacingFile pacingFile(pacing, zorv::core::signInsPathOf(settingsPath), *secrets);
        pacingFile.read();
        QCOMPARE(pacing.wrongCount(deviceKey()), 2);
        QVERIFY(pacing.waitLeft(deviceKey()) > 200000); // 5 × 60 s, less the time between the runs

        SetupOverrides::shared().openAt(zorv::core::setupOverridesPathOf(settingsPath));
        QVERIFY(SetupOverrides::shared().find(server, QString()));
        QVERIFY(SetupOverrides::shared().busy());

        Settings settings(settingsPath);
        OwnActions actions(settings, *secrets);
        QCOMPARE(actions.list().size(), 1);
        const zorv::core::OwnAction stored = actions.list().at(0);
        QStringList names = secrets->names().value();
        names.sort();
        QCOMPARE(names, QStringList({u"action:" + stored.id + u":a1", u"sign-in-pacing"_qs}));
        const auto runnable = actions.withText(stored);
        QVERIFY(runnable.ok());
        QCOMPARE(runnable->typed, savedText);
        QVERIFY(runnable->enter);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--first-run") == 0)
        return firstRun(QString::fromLocal8Bit(argv[2]));
    RecordsRestartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_records_restart.moc"
