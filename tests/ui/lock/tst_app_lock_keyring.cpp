// test-needs: keyring
// The app lock over the real secret store (gnome-keyring on the test's own bus) with real
// scrypt: setting, locking and unlocking, and the reset, also when the program is killed at
// any point of it: no start may then find saved secrets without a lock over them.
#include "core/secrets/secret_store.h"
#include "support/kept_secrets.h"
#include "ui/lock/app_lock.h"
#include "core/secrets/lock_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using zorv::ui::AppLock;
namespace lockrecord = zorv::core::lockrecord;

namespace {

const QString password = QStringLiteral("correct horse battery");
const QStringList lockOwn{QStringLiteral("app password"), QStringLiteral("app password established"),
                          QStringLiteral("sign-in-pacing")};

QByteArray markerOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child's part: a reset that ends, as if killed, right before the store's call number
// `cut` (counted from the start of the reset); exit code 0 when it completed first.
int cutReset(const QStringList& arguments)
{
    const int cut = arguments.at(2).toInt();
    auto real = zorv::core::windowsSecrets(arguments.at(3));
    KeptSecrets store(*real);
    AppLock lock(store, arguments.at(4));
    lock.forgot();
    int calls = 0;
    store.before = [&](const char*, const QString&) {
        if (++calls == cut)
            _exit(3);
    };
    bool finished = false;
    QObject::connect(&lock, &AppLock::resetFinished, [&] { finished = true; });
    lock.resetSecrets(true);
    return finished ? 0 : 1;
}

} // namespace

class AppLockKeyringTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    int prefixes = 0;

    std::unique_ptr<zorv::core::SecretStore> freshStore(QString* prefix = nullptr)
    {
        const QString name = QStringLiteral("ZORV Devozid test %1").arg(++prefixes);
        if (prefix)
            *prefix = name;
        return zorv::core::windowsSecrets(name);
    }
    QString markerPath(const QString& tag) const { return dir.filePath(tag + QStringLiteral("/settings.json.locked")); }

private Q_SLOTS:
    void setsLocksAndUnlocksWithTheRealKeyring()
    {
        auto store = freshStore();
        const QString marker = markerPath(QStringLiteral("plain"));
        auto lock = std::make_unique<AppLock>(*store, marker);
        QCOMPARE(lock->mode(), QStringLiteral("setup"));
        lock->submit(QString(), password, password, true);
        QTRY_VERIFY_WITH_TIMEOUT(!lock->busy(), 30000);
        QCOMPARE(lock->problem(), QString());
        QVERIFY(!lock->restricted());
        const auto kept = store->read(QStringLiteral("app password"));
        QVERIFY(kept.ok() && kept.value());
        const QJsonObject record = lockrecord::unframe(*kept.value());
        QVERIFY(lockrecord::isSound(record));
        QVERIFY(!QString::fromUtf8(*kept.value()).contains(password));

        lock->lock();
        lock.reset();
        lock = std::make_unique<AppLock>(*store, marker);
        QCOMPARE(lock->mode(), QStringLiteral("unlock"));
        lock->submit(QStringLiteral("not the password"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!lock->busy(), 30000);
        QVERIFY(lock->restricted());
        QTRY_COMPARE_WITH_TIMEOUT(lock->retryAfter(), 0, 5000);
        lock->submit(password, QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!lock->busy(), 30000);
        QVERIFY(!lock->restricted());
        QVERIFY(!QFile::exists(marker));
    }

    void resetLeavesNoSecretBehind()
    {
        auto store = freshStore();
        const QString marker = markerPath(QStringLiteral("reset"));
        auto lock = std::make_unique<AppLock>(*store, marker);
        lock->submit(QString(), password, password, true);
        QTRY_VERIFY_WITH_TIMEOUT(!lock->busy(), 30000);
        for (const QString& name : {QStringLiteral("kvm:a1"), QStringLiteral("action:b2"), QStringLiteral("sign-in-pacing")})
            QVERIFY(store->keep(name, "secret bytes").ok());
        lock->forgot();
        QSignalSpy finished(lock.get(), &AppLock::resetFinished);
        lock->resetSecrets(true);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(store->names().value(), QStringList());
        QCOMPARE(markerOf(marker), QByteArray("setup\n"));
        lock.reset();
        QCOMPARE(AppLock(*store, marker).mode(), QStringLiteral("setup"));
    }

    void aResetKilledAtAnyStepResumesAsAReset()
    {
        for (int cut = 1;; ++cut) {
            QString prefix;
            auto store = freshStore(&prefix);
            const QString marker = markerPath(QStringLiteral("cut%1").arg(cut));
            QJsonObject record{{"v", 1},
                               {"salt", QString::fromLatin1(QByteArray(16, 's').toBase64())},
                               {"verifier", QString::fromLatin1(QByteArray(32, 'v').toBase64())},
                               {"automatic", true},
                               {"locked", true},
                               {"screen", false},
                               {"failures", 0},
                               {"next", 0}};
            QVERIFY(store->keep(QStringLiteral("app password"), lockrecord::frame(record)).ok());
            QVERIFY(store->keep(QStringLiteral("app password established"), "1").ok());
            for (const QString& name : {QStringLiteral("kvm:a1"), QStringLiteral("kvm:a2"), QStringLiteral("sign-in-pacing")})
                QVERIFY(store->keep(name, "secret bytes").ok());

            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--reset-cut"), QString::number(cut), prefix, marker});
            QVERIFY(child.waitForFinished(60000));
            const int code = child.exitCode();
            QVERIFY2(code == 0 || code == 3, qPrintable(QString::number(code)));

            // The next start: secrets still kept are always under a lock that only a reset opens.
            const QStringList left = store->names().value();
            const bool secretsLeft = std::any_of(left.cbegin(), left.cend(), [](const QString& name) {
                return !lockOwn.contains(name, Qt::CaseInsensitive);
            });
            AppLock next(*store, marker);
            if (code == 0) {
                QCOMPARE(left, QStringList());
                QCOMPARE(next.mode(), QStringLiteral("setup"));
                QVERIFY(cut > 5);
                return;
            }
            QVERIFY(next.restricted());
            if (secretsLeft || !left.isEmpty())
                QCOMPARE(next.mode(), QStringLiteral("recovery"));
            // Cut after its last erasure, the reset has nothing left to do: set-up follows.
            QVERIFY2(next.mode() == QLatin1String("recovery") || next.mode() == QLatin1String("unlock")
                         || (left.isEmpty() && next.mode() == QLatin1String("setup")),
                     qPrintable(next.mode()));
            if (next.mode() == QLatin1String("recovery")) {
                next.forgot();
                next.resetSecrets(true);
                QCOMPARE(store->names().value(), QStringList());
                QCOMPARE(markerOf(marker), QByteArray("setup\n"));
            }
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--reset-cut"))
        return cutReset(app.arguments());
    AppLockKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_lock_keyring.moc"
