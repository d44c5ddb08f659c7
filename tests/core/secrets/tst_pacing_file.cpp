#include "core/secrets/pacing_file.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/profile.h"
#include "support/memory_secrets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using zorv::core::PacingFile;
using zorv::core::SecretKey;
using zorv::core::SignInPacing;

namespace {

const QUrl device(QStringLiteral("https://kvm.example"));
const SignInPacing::Paces paces{1000, 1000, 3000};
constexpr qint64 wallStart = 1700000000000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

SignInPacing::Key keyFor(const QString& secret)
{
    return SignInPacing::keyOf(u"login", device, u"admin", secret);
}

// One run of the program: a pacing on a hand-moved clock and its file.
struct Run {
    qint64 steady = 0;
    qint64 wall = wallStart;
    SignInPacing pacing{8192, [this] { return steady; }};
    std::unique_ptr<PacingFile> file;

    Run(const QString& path, MemorySecrets& secrets, int delay = 60000)
    {
        PacingFile::Timing timing;
        timing.delay = delay;
        timing.clock = [this] { return wall; };
        file = std::make_unique<PacingFile>(pacing, path, secrets, timing);
    }
};

// The file's outer object sealed under the given key with the label the program uses.
QByteArray sealedFile(const SecretKey& key, const QByteArray& inner, const QJsonValue& version = 1)
{
    const QByteArray nonce(12, '\x07');
    const auto sealed = key.seal(nonce, inner, "zorv-sign-in-pacing:1");
    return QJsonDocument(QJsonObject{{u"nonce"_qs, QString::fromLatin1(nonce.toBase64())},
                                     {u"sealed"_qs, QString::fromLatin1(sealed->toBase64())},
                                     {u"version"_qs, version}})
        .toJson(QJsonDocument::Compact);
}

QByteArray innerWith(const QJsonObject& entry)
{
    return QJsonDocument(QJsonObject{{u"kept"_qs, QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

QJsonObject entryOf(const SignInPacing::Key& key, double noes, double silent, double until)
{
    return QJsonObject{{u"address"_qs, key.address}, {u"digest"_qs, QString::fromLatin1(key.digest.toHex())},
                       {u"noes"_qs, noes}, {u"road"_qs, key.road}, {u"silent"_qs, silent},
                       {u"until"_qs, until}, {u"user"_qs, key.user}};
}

SecretKey keyIn(MemorySecrets& secrets)
{
    SecretKey key;
    const auto kept = secrets.entries.constFind(u"sign-in-pacing"_qs);
    if (kept != secrets.entries.cend() && kept->size() == SecretKey::size)
        std::copy_n(kept->constData(), SecretKey::size, key.bytes.begin());
    return key;
}

} // namespace

class PacingFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    QString path;
    MemorySecrets secrets;

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder.filePath(name));
        path = zorv::core::signInsPathOf(folder.filePath(u"settings.json"_qs));
        secrets = MemorySecrets();
    }

    void countsSurviveARestart()
    {
        const auto key = keyFor(u"pw"_qs);
        {
            Run first(path, secrets);
            first.file->read();
            QCOMPARE(secrets.entries.value(u"sign-in-pacing"_qs).size(), 32);
            QVERIFY(!QFile::exists(path));
            first.pacing.wrongPassword(key, paces);
            first.pacing.wrongPassword(key, paces);
        } // the change is pending: the last write happens now

        const QByteArray bytes = readAll(path);
        QVERIFY(!bytes.contains("kvm.example"));
        QVERIFY(!bytes.contains("admin"));
        const QJsonObject outer = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(outer.keys(), QStringList({u"nonce"_qs, u"sealed"_qs, u"version"_qs}));
        QCOMPARE(bytes, QJsonDocument(outer).toJson(QJsonDocument::Compact));
        QCOMPARE(QByteArray::fromBase64(outer.value(u"nonce").toString().toLatin1()).size(), 12);

        Run second(path, secrets);
        second.wall += 1000; // a second later by the wall clock
        second.file->read();
        QCOMPARE(second.pacing.wrongCount(key), 2);
        QCOMPARE(second.pacing.waitLeft(key), 4000);
        const SignInPacing::Held held = second.pacing.kept().value(0);
        QCOMPARE(held.road, u"login"_qs);
        QCOMPARE(held.address, u"https://kvm.example"_qs);
        QCOMPARE(held.user, u"admin"_qs);
    }

    void aChangeIsWrittenOnThePool()
    {
        Run run(path, secrets, 0);
        run.file->read();
        run.pacing.wrongPassword(keyFor(u"pw"_qs), paces);
        QTRY_VERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(path + u".unreadable"));
    }

    void theLastWriteWaitsForOneUnderWay()
    {
        const auto key = keyFor(u"pw"_qs);
        {
            Run run(path, secrets, 0);
            run.file->read();
            run.pacing.wrongPassword(key, paces);
            QCoreApplication::processEvents(); // the timer runs out: a write starts on the pool
            for (int i = 0; i < 4; ++i)
                run.pacing.wrongPassword(key, paces);
        }
        Run again(path, secrets);
        again.file->read();
        QCOMPARE(again.pacing.wrongCount(key), 5);
    }

    void readingTakesWaitsBackWithinAnHour()
    {
        const auto far = keyFor(u"far"_qs);
        const auto past = keyFor(u"past"_qs);
        const auto nothing = keyFor(u"nothing"_qs);
        {
            Run first(path, secrets);
            first.file->read(); // makes the key
        }
        const QJsonArray kept{entryOf(far, 1, 0, double(wallStart + 3 * 3600000)),
                              entryOf(past, 2, 3, double(wallStart - 5000)),
                              entryOf(nothing, 0, 0, double(wallStart - 5000))};
        writeAll(path, sealedFile(keyIn(secrets), QJsonDocument(QJsonObject{{u"kept"_qs, kept}}).toJson()));
        Run run(path, secrets);
        run.file->read();
        QCOMPARE(run.pacing.waitLeft(far), 3600000);
        QCOMPARE(run.pacing.wrongCount(past), 2);
        QCOMPARE(run.pacing.stateOf(past)->silent, 3);
        QCOMPARE(run.pacing.waitLeft(past), 0);
        QVERIFY(!run.pacing.stateOf(nothing));
    }

    void unreadableFilesAreSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sealed under another key") << "other key" << "it is damaged, or was sealed under another key";
        QTest::newRow("damaged tag") << "tag" << "it is damaged, or was sealed under another key";
        QTest::newRow("nonce of 11 bytes") << "nonce" << "it is damaged, or was sealed under another key";
        QTest::newRow("version 2") << "version 2" << "it is of another version";
        QTest::newRow("version as a text") << "version text" << "it is of another version";
        QTest::newRow("not JSON") << "not json" << "it is damaged";
        QTest::newRow("noes above the limit") << "noes 100001" << "it is damaged, or was sealed under another key";
        QTest::newRow("noes not whole") << "noes 1.5" << "it is damaged, or was sealed under another key";
        QTest::newRow("digest of 63 digits") << "digest 63" << "it is damaged, or was sealed under another key";
        QTest::newRow("until above 2^52") << "until" << "it is damaged, or was sealed under another key";
        QTest::newRow("the key is gone") << "no key" << "no key opens it";
    }

    void unreadableFilesAreSetAside()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const auto good = keyFor(u"good"_qs);
        {
            Run first(path, secrets);
            first.file->read();
        }
        const SecretKey key = keyIn(secrets);
        const QJsonObject entry = entryOf(good, 1, 0, double(wallStart));
        // A good entry beside the bad one: the whole file is refused.
        const auto withBad = [&](const QString& member, const QJsonValue& value) {
            QJsonObject bad = entry;
            bad.insert(member, value);
            return sealedFile(key, QJsonDocument(QJsonObject{{u"kept"_qs, QJsonArray{entry, bad}}}).toJson());
        };
        QByteArray bytes = sealedFile(key, innerWith(entry));
        if (damage == u"other key") {
            SecretKey other;
            other.bytes.fill('\x5a');
            bytes = sealedFile(other, innerWith(entry));
        } else if (damage == u"tag" || damage == u"nonce") {
            QJsonObject outer = QJsonDocument::fromJson(bytes).object();
            const QString member = damage == u"tag" ? u"sealed"_qs : u"nonce"_qs;
            QByteArray raw = QByteArray::fromBase64(outer.value(member).toString().toLatin1());
            if (damage == u"tag")
                raw[raw.size() - 1] = char(raw.back() ^ 1);
            else
                raw.chop(1);
            outer.insert(member, QString::fromLatin1(raw.toBase64()));
            bytes = QJsonDocument(outer).toJson();
        } else if (damage == u"version 2") {
            bytes = sealedFile(key, innerWith(entry), 2);
        } else if (damage == u"version text") {
            bytes = sealedFile(key, innerWith(entry), u"1"_qs);
        } else if (damage == u"not json") {
            bytes = "{\"nonce\":";
        } else if (damage == u"noes 100001") {
            bytes = withBad(u"noes"_qs, 100001);
        } else if (damage == u"noes 1.5") {
            bytes = withBad(u"noes"_qs, 1.5);
        } else if (damage == u"digest 63") {
            bytes = withBad(u"digest"_qs, QString(63, u'a'));
        } else if (damage == u"until") {
            bytes = withBad(u"until"_qs, 4503599627370497.0 + 1);
        } else if (damage == u"no key") {
            secrets.entries.clear();
        }
        writeAll(path, bytes);

        const QString aside = path + u".unreadable";
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"Zorv: the wrong-password counts kept on disk could not be read (" + reason
                       + u"): put aside as " + QDir::toNativeSeparators(aside)
                       + u", and the program starts with nothing held"));
        Run run(path, secrets);
        run.file->read();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(readAll(aside), bytes); // kept, not lost
        QVERIFY(!run.pacing.stateOf(good));

        // The program goes on and writes a new file at the next change.
        run.pacing.wrongPassword(good, paces);
        run.file.reset();
        QVERIFY(QFile::exists(path));
    }

    void setAsideNamesRunOut()
    {
        writeAll(path, "damaged");
        writeAll(path + u".unreadable", "first");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"put aside as .*\\.sign-ins\\.unreadable-2,"_qs));
        {
            Run run(path, secrets);
            run.file->read();
        }
        QCOMPARE(readAll(path + u".unreadable-2"), QByteArray("damaged"));

        writeAll(path, "damaged again");
        for (int i = 3; i <= 10; ++i)
            writeAll(path + u".unreadable-" + QString::number(i), "taken");
        QTest::ignoreMessage(QtWarningMsg,
            "Zorv: the wrong-password counts kept on disk could not be read (it is damaged), nor put aside: "
            "they are kept in memory only in this run");
        Run run(path, secrets);
        run.file->read();
        run.pacing.wrongPassword(keyFor(u"pw"_qs), paces);
        run.file.reset(); // nothing is written over the file
        QCOMPARE(readAll(path), QByteArray("damaged again"));
    }

    void aKeyTroubleTurnsWritingOff_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("warning");
        QTest::newRow("not handed over") << true
            << "Zorv: the key of the wrong-password counts kept on disk was not handed over: they are kept in memory only in this run";
        QTest::newRow("not kept") << false
            << "Zorv: the key of the wrong-password counts kept on disk could not be kept: they are kept in memory only in this run";
    }

    void aKeyTroubleTurnsWritingOff()
    {
        QFETCH(bool, readFails);
        QFETCH(QString, warning);
        secrets.readFails = readFails;
        secrets.keepFailsAt = 1;
        writeAll(path, "left alone");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        Run run(path, secrets, 0);
        run.file->read();
        run.pacing.wrongPassword(keyFor(u"pw"_qs), paces);
        QCoreApplication::processEvents();
        run.file.reset();
        QCOMPARE(readAll(path), QByteArray("left alone"));
        QVERIFY(!QFile::exists(path + u".unreadable"));
    }

    void theInnerTextIsAllOrNothing()
    {
        const auto key = keyFor(u"pw"_qs);
        const auto entries = PacingFile::entriesOf(innerWith(entryOf(key, 3, 4, 5)));
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->at(0).digest, key.digest);
        QCOMPARE(entries->at(0).noes, 3);
        QCOMPARE(entries->at(0).silent, 4);
        QCOMPARE(entries->at(0).until, 5);
        QVERIFY(PacingFile::entriesOf(R"({"kept":[]})")->isEmpty());
        QVERIFY(!PacingFile::entriesOf(R"({"kept":{}})"));
        QVERIFY(!PacingFile::entriesOf(R"({"kept":[1]})"));
        QJsonObject noUser = entryOf(key, 1, 1, 1);
        noUser.remove(u"user"_qs);
        QVERIFY(!PacingFile::entriesOf(innerWith(noUser)));
        QJsonObject notHex = entryOf(key, 1, 1, 1);
        notHex.insert(u"digest"_qs, QString(64, u'g'));
        QVERIFY(!PacingFile::entriesOf(innerWith(notHex)));
    }
};

QTEST_GUILESS_MAIN(PacingFileTest)
#include "tst_pacing_file.moc"
