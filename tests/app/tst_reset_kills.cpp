// test-needs: keyring display
// The reset of saved secrets killed at any point of its run, then the real program started on
// that profile: it comes up in set-up, in recovery while secrets are left to erase, or as it
// was before the reset; never in a recovery with nothing left to recover.
#include "core/secrets/secret_store.h"
#include "core/store/profile.h"
#include "support/program_rig.h"
#include "ui/lock/app_lock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cstdio>

using zorv::ui::AppLock;

namespace {

const char* const resetArgument = "--reset";
const QString storeName = QStringLiteral("ZORV Devozid");
const QString pacingName = QStringLiteral("sign-in-pacing");

QByteArray markerOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child: the reset as the program's box runs it, over the profile's store and marker.
// Says "resetting" as it begins; ends with 0 when the reset completed.
int runReset(const QString& settingsPath)
{
    const auto store = zorv::core::windowsSecrets(storeName);
    AppLock lock(*store, zorv::core::lockedPathOf(settingsPath));
    lock.forgot();
    bool finished = false;
    QObject::connect(&lock, &AppLock::resetFinished, [&finished] { finished = true; });
    std::fputs("resetting\n", stdout);
    std::fflush(stdout);
    lock.resetSecrets(true);
    return finished ? 0 : 1;
}

} // namespace

class ResetKillsTest : public QObject {
    Q_OBJECT

private:
    ProgramRig rig;
    std::unique_ptr<zorv::core::SecretStore> store = zorv::core::windowsSecrets(storeName);
    QByteArray record; // the app password's record, kept again before each reset
    QString marker;

    // The profile as before a reset: the app password, its mark and the KVMs' passwords.
    bool arm()
    {
        const auto names = store->names();
        if (!names.ok())
            return false;
        for (const QString& name : names.value())
            if (!store->erase(name).ok())
                return false;
        QFile::remove(marker);
        bool kept = store->keep(QStringLiteral("app password"), record).ok()
            && store->keep(QStringLiteral("app password established"), "1").ok();
        for (int kvm = 1; kvm <= 6 && kept; ++kvm)
            kept = store->keep(QStringLiteral("kvm:%1").arg(kvm, 8, 16, QLatin1Char('0')), "a KVM's password").ok();
        return kept;
    }

    // Runs the reset in a child and kills it `killAfterUs` after it began (never, when
    // negative); answers how long the reset ran, in microseconds, when it was not killed.
    qint64 resetKilledAfter(qint64 killAfterUs)
    {
        QProcess child;
        child.setProcessEnvironment(rig.environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(resetArgument), rig.settingsPath()});
        if (!child.waitForStarted())
            return -1;
        QByteArray said;
        while (!said.contains("resetting\n") && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
        QElapsedTimer ran;
        ran.start();
        if (killAfterUs >= 0) {
            QThread::usleep(unsigned(killAfterUs));
            child.kill();
        }
        child.waitForFinished(30000);
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? ran.nsecsElapsed() / 1000 : -1;
    }

    // Starts the real program on the profile and closes it once its window is drawn; then
    // reads the lock's state as that start found it. What the start kept of the marker is
    // told in `markerKept`.
    QString startAndLook(bool& markerKept)
    {
        const QByteArray before = markerOf(marker);
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QByteArray errors;
        const bool drawn = window && ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window"));
        if (window)
            ProgramRig::quit(*program, *window);
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
        if (!drawn)
            return QStringLiteral("no window");
        markerKept = markerOf(marker) == before;

        AppLock next(*store, marker);
        const QString mode = next.mode();
        if (mode == QLatin1String("setup"))
            return before == "reset\n" ? QStringLiteral("setup, the reset cut after its last erasure")
                                        : QStringLiteral("setup");
        if (mode == QLatin1String("unlock") || mode.isEmpty())
            return QStringLiteral("unlock");
        if (mode != QLatin1String("recovery"))
            return mode;
        const QStringList names = store->names().value();
        const bool secretsLeft = std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
            return name.compare(pacingName, Qt::CaseInsensitive) != 0;
        });
        return secretsLeft ? QStringLiteral("recovery with secrets") : QStringLiteral("recovery with nothing");
    }

private Q_SLOTS:
    void initTestCase()
    {
        marker = zorv::core::lockedPathOf(rig.settingsPath());
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.holdDevices(ProgramRig::devices(3));
        const auto read = store->read(QStringLiteral("app password"));
        QVERIFY(read.ok() && read.value());
        record = *read.value();
    }

    // A reset that ran to its end leaves the marker "setup": the next start keeps it and asks
    // for a new app password, though the settings still list KVMs.
    void aCompletedResetStartsInSetUp()
    {
        QVERIFY(arm());
        QVERIFY(resetKilledAfter(-1) > 0);
        QCOMPARE(markerOf(marker), QByteArray("setup\n"));
        bool markerKept = false;
        QCOMPARE(startAndLook(markerKept), QStringLiteral("setup"));
        QVERIFY(markerKept);
    }

    // Kills spread over the whole run of the reset and a little past its end. ZORV_RESET_KILLS
    // asks for that many kills at random points instead (the figures are printed).
    void aResetKilledAnywhereEndsWell()
    {
        QVERIFY(arm());
        const qint64 runUs = resetKilledAfter(-1);
        QVERIFY(runUs > 0);
        const int asked = qEnvironmentVariableIntValue("ZORV_RESET_KILLS");
        const int kills = asked > 0 ? asked : 8;
        const qint64 spanUs = runUs * 3 / 2;
        QMap<QString, int> outcomes;
        for (int kill = 0; kill < kills; ++kill) {
            QVERIFY(arm());
            const qint64 afterUs = asked > 0 ? QRandomGenerator::global()->bounded(spanUs)
                                             : spanUs * (2 * kill + 1) / (2 * kills);
            const bool completed = resetKilledAfter(afterUs) > 0;
            bool markerKept = false;
            const QString outcome = startAndLook(markerKept);
            ++outcomes[outcome + (completed ? QStringLiteral(" (reset completed)") : QString())];
            QVERIFY2(markerKept, qPrintable(QStringLiteral("kill %1: the start took the marker").arg(kill)));
            QVERIFY2(outcome != QLatin1String("recovery with nothing") && outcome != QLatin1String("no window"),
                     qPrintable(QStringLiteral("kill %1 after %2 us: %3").arg(kill).arg(afterUs).arg(outcome)));
            if (completed)
                QCOMPARE(outcome, QStringLiteral("setup"));
            if (outcome.startsWith(QLatin1String("setup")))
                QCOMPARE(store->names().value().filter(QRegularExpression(QStringLiteral("^(?!sign-in-pacing$)"),
                                                       QRegularExpression::CaseInsensitiveOption)),
                         QStringList());
        }
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            qInfo("%d x %s", it.value(), qPrintable(it.key()));
        qInfo("a reset runs %lld us here", runUs);
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], resetArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runReset(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    ResetKillsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reset_kills.moc"
