// Wall files through the server: the readers of its answers, and the export, read and take
// against the fake Zorv server.
#include "core/net/tls_checks.h"
#include "core/server/file_answers.h"
#include "core/server/server_client.h"
#include "support/one_answer.h"
#include "zorv_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using core::FileContents;
using core::ServerClient;
using test::failure;
using test::ZorvFake;

namespace {

constexpr int longEnough = 30000;

template <typename T>
QString said(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : failure(result.error());
}

// JSON written with single quotes, for the tables.
QByteArray j(const char* text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return bytes;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A read answer that passes, for rows to change one member of.
QJsonObject readAnswer()
{
    return {{"encrypted", false}, {"secrets", true},  {"made", 1700000000.7}, {"program", "Zorv 3"},
            {"devices", QJsonArray{QJsonObject{{"name", "A"}, {"host", "10.0.0.1"}, {"new", true}}}},
            {"actions", QJsonArray()}, {"alerts", QJsonValue::Null}, {"wall", QJsonObject{{"interval", 2}}},
            {"left_out", QJsonArray{"a password"}}};
}

QJsonArray many(int count, const QJsonValue& one)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(one);
    return list;
}

template <typename T>
base::Result<T> answerOf(const std::function<void(ServerClient::Answer<T>)>& send)
{
    return test::oneAnswer<T>(send, longEnough);
}

base::Result<core::WallFile> exportOf(ServerClient& client, QString password, QString passphrase,
                                      const QStringList& parts)
{
    return answerOf<core::WallFile>([&](auto answer) {
        client.exportWall(base::WipedText(password), base::WipedText(passphrase), parts, std::move(answer));
    });
}

base::Result<FileContents> readOf(ServerClient& client, const QByteArray& file, QString passphrase = {})
{
    return answerOf<FileContents>([&](auto answer) {
        client.readFile(file, base::WipedText(passphrase), std::move(answer));
    });
}

base::Result<core::Taken> takeOf(ServerClient& client, const QByteArray& file, QString passphrase,
                                 const QStringList& take)
{
    return answerOf<core::Taken>([&](auto answer) {
        client.takeFile(file, base::WipedText(passphrase), take, std::move(answer));
    });
}

// A client signed in to a fake of its own.
struct Rig {
    ZorvFake fake;
    ServerClient client;

    bool start()
    {
        if (!fake.start() || !client.setAddress(fake.address()).ok())
            return false;
        QString password = QStringLiteral("test");
        return answerOf<core::Account>([&](auto answer) {
                   client.signIn({}, base::WipedText(password), {}, false, std::move(answer));
               }).ok();
    }
};

} // namespace

class ServerFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { core::tlsReady(); }

    void exportAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("notOpened");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<int>("count");
        const QByteArray plain = j("{'format':'zorv-export','version':1}");
        QTest::newRow("plain, no header") << plain << QByteArray() << "ok" << false << 0;
        QTest::newRow("sealed whatever it holds") << QByteArray(j("{'format':'zorv-export','sealed':false}"))
                                                  << QByteArray("0") << "ok" << true << 0;
        QTest::newRow("count with spaces") << plain << QByteArray(" 7 ") << "ok" << false << 7;
        QTest::newRow("negative count") << plain << QByteArray("-3") << "ok" << false << 0;
        QTest::newRow("count not a number") << plain << QByteArray("abc") << "ok" << false << 0;
        QTest::newRow("count past int") << plain << QByteArray("99999999999") << "ok" << false << 0;
        const QString bad = QStringLiteral("bad_answer: The server answered in a way this program does not understand.");
        QTest::newRow("another format") << QByteArray(j("{'format':'zorv'}")) << QByteArray() << bad << false << 0;
        QTest::newRow("no JSON") << QByteArray("zorv-export") << QByteArray() << bad << false << 0;
        QTest::newRow("format not a string") << QByteArray(j("{'format':['zorv-export']}")) << QByteArray() << bad
                                             << false << 0;
    }
    void exportAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, notOpened);
        QFETCH(QString, outcome);
        const base::Result<core::WallFile> file = core::wallFileFrom(body, notOpened);
        QCOMPARE(said(file), outcome);
        if (file) {
            QCOMPARE(file->bytes, body);
            QTEST(file->sealed, "sealed");
            QTEST(file->notOpened, "count");
        }
    }

    // One member of a good read answer changed at a time.
    void readAnswers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("outcome");
        const QString bad = QStringLiteral("bad_answer: The server answered in a way this program does not understand.");
        const QJsonObject device{{"name", "A"}, {"host", "h"}};
        const QJsonObject keys{{"name", "K"}, {"kind", "keys"}, {"keys", "ControlLeft"}};
        QTest::newRow("as it is") << QString() << QJsonValue() << "ok";
        QTest::newRow("left_out missing") << "left_out" << QJsonValue(QJsonValue::Undefined) << bad;
        QTest::newRow("alerts missing") << "alerts" << QJsonValue(QJsonValue::Undefined) << bad;
        QTest::newRow("devices missing") << "devices" << QJsonValue(QJsonValue::Undefined) << bad;
        QTest::newRow("encrypted not a bool") << "encrypted" << QJsonValue(1) << bad;
        QTest::newRow("devices an object") << "devices" << QJsonValue(QJsonObject()) << bad;
        QTest::newRow("wall a list") << "wall" << QJsonValue(QJsonArray()) << bad;
        QTest::newRow("2000 machines") << "devices" << QJsonValue(many(2000, device)) << "ok";
        QTest::newRow("2001 machines") << "devices" << QJsonValue(many(2001, device))
                                       << "too_large: The file lists more machines than this program shows.";
        QTest::newRow("501 actions") << "actions" << QJsonValue(many(501, keys))
                                     << "too_large: The file lists more saved actions than this program shows.";
        QTest::newRow("machine without host") << "devices" << QJsonValue(QJsonArray{QJsonObject{{"name", "A"}}}) << bad;
        QTest::newRow("action of no kind")
            << "actions" << QJsonValue(QJsonArray{QJsonObject{{"name", "A"}, {"kind", "macro"}}}) << bad;
        QJsonObject longKeys = keys;
        longKeys.insert(u"text", QString(4001, u'x'));
        QTest::newRow("keys with a text too long") << "actions" << QJsonValue(QJsonArray{longKeys}) << bad;
        longKeys.insert(u"text", QString(4000, u'x'));
        QTest::newRow("keys with a text at the limit") << "actions" << QJsonValue(QJsonArray{longKeys}) << "ok";
    }
    void readAnswers()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QJsonObject answer = readAnswer();
        if (value.isUndefined())
            answer.remove(member);
        else if (!member.isEmpty())
            answer.insert(member, value);
        QTEST(said(core::fileContentsFrom(compact(answer))), "outcome");
    }

    void readAnswerIsTakenWhole()
    {
        QJsonObject answer = readAnswer();
        answer.insert(u"devices", QJsonValue::Null);
        answer.insert(u"actions", QJsonArray{QJsonObject{{"name", "T"}, {"kind", "text"}, {"text", "hi"},
                                                         {"enter", true}, {"keys", "ignored"}, {"danger", true}},
                                             QJsonObject{{"name", "K"}, {"kind", "keys"}, {"keys", "Delete"},
                                                         {"enter", true}}});
        answer.insert(u"alerts", QJsonObject{{"enabled", true}, {"host", "hooks"},
                                             {"kinds", QJsonArray{"a", "", 3, "b", "c", "d", "e", "f", "g", "h"}}});
        QJsonArray left = many(249, QJsonValue("x"));
        left.insert(0, QString(400, u'y'));
        left.insert(1, QString());
        answer.insert(u"left_out", left);
        const base::Result<FileContents> read = core::fileContentsFrom(compact(answer));
        QVERIFY2(read.ok(), qPrintable(said(read)));
        QVERIFY(!read->devices); // null is no list, not an empty one
        QCOMPARE(read->made, 1700000000);
        QCOMPARE(read->program, QStringLiteral("Zorv 3"));
        QVERIFY(read->secrets && !read->encrypted);
        QCOMPARE(read->actions->size(), 2);
        const FileContents::SavedEntry& text = read->actions->at(0);
        QVERIFY(text.isText && text.enter && text.danger && text.keys.isEmpty());
        QCOMPARE(text.text, QStringLiteral("hi"));
        const FileContents::SavedEntry& keys = read->actions->at(1);
        QVERIFY(!keys.isText && !keys.enter && keys.text.isEmpty());
        QCOMPARE(keys.keys, QStringLiteral("Delete"));
        QCOMPARE(read->alerts->kinds, (QStringList{"a", "b", "c", "d", "e", "f"}));
        QCOMPARE(read->wall->interval, std::optional<double>(2));
        QCOMPARE(read->leftOut.size(), 199);
        QCOMPARE(read->leftOut.first().size(), 300);
    }

    void madeAndTaken_data()
    {
        QTest::addColumn<QJsonValue>("made");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("zero") << QJsonValue(0) << qint64(0);
        QTest::newRow("negative") << QJsonValue(-5) << qint64(0);
        QTest::newRow("at the bound") << QJsonValue(4e12) << qint64(0);
        QTest::newRow("below it") << QJsonValue(3999999999999.5) << qint64(3999999999999);
        QTest::newRow("a text") << QJsonValue("1700000000") << qint64(0);
    }
    void madeAndTaken()
    {
        QFETCH(QJsonValue, made);
        QJsonObject answer = readAnswer();
        answer.insert(u"made", made);
        QTEST(core::fileContentsFrom(compact(answer))->made, "expected");
    }

    void takeAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const QString bad = QStringLiteral("bad_answer: The server answered in a way this program does not understand.");
        QTest::newRow("taken") << QByteArray(j("{'devices':3.9,'actions':2,'alerts':true,'wall':false}"))
                               << "3 2 true false";
        QTest::newRow("too many machines") << QByteArray(j("{'devices':2500,'actions':501,'alerts':false,'wall':true}"))
                                           << "0 0 false true";
        QTest::newRow("alerts as a number") << QByteArray(j("{'devices':1,'actions':0,'alerts':1,'wall':false}")) << bad;
        QTest::newRow("devices missing") << QByteArray(j("{'actions':0,'alerts':true,'wall':false}")) << bad;
    }
    void takeAnswers()
    {
        QFETCH(QByteArray, body);
        const base::Result<core::Taken> taken = core::takenFrom(body);
        const QString outcome = taken ? QStringLiteral("%1 %2 %3 %4")
                                            .arg(taken->devices)
                                            .arg(taken->actions)
                                            .arg(taken->alerts ? "true" : "false", taken->wall ? "true" : "false")
                                      : said(taken);
        QTEST(outcome, "outcome");
    }

    void sealedFiles()
    {
        QVERIFY(core::isSealedFile(j("{'format':'zorv-export','sealed':{}}")));
        QVERIFY(!core::isSealedFile(j("{'format':'zorv-export'}")));
        QVERIFY(!core::isSealedFile("[\"sealed\"]"));
        QByteArray large = j("{'sealed':1,'pad':'");
        large.append(QByteArray(core::wallFileLimit - large.size() - 1, 'x'));
        large.append("\"}");
        QCOMPARE(large.size(), core::wallFileLimit + 1);
        QVERIFY(!core::isSealedFile(large));
        large.remove(large.size() - 3, 1);
        QVERIFY(core::isSealedFile(large));
        QCOMPARE(core::wallFileParts(), (QStringList{"devices", "actions", "alerts", "wall"}));
    }

    // A plain and a sealed export, each read and taken back in by the server.
    void exportReadAndTake()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        rig.fake.tell(QStringLiteral("/fake/files"), {{"not_opened", 2}, {"plain_secrets", true}});
        const base::Result<core::WallFile> plain = exportOf(rig.client, "test", {}, {"devices", "wall"});
        QVERIFY2(plain.ok(), qPrintable(said(plain)));
        QVERIFY(!plain->sealed);
        QCOMPARE(plain->notOpened, 2);
        const base::Result<FileContents> read = readOf(rig.client, plain->bytes);
        QVERIFY2(read.ok(), qPrintable(said(read)));
        QVERIFY(!read->encrypted && read->secrets && !read->actions && read->wall);
        QCOMPARE(read->devices->size(), 3);
        QVERIFY(!read->devices->at(0).isNew);

        const base::Result<core::WallFile> sealed =
            exportOf(rig.client, "test", QStringLiteral("a long passphrase"), core::wallFileParts());
        QVERIFY2(sealed.ok(), qPrintable(said(sealed)));
        QVERIFY(sealed->sealed && core::isSealedFile(sealed->bytes));
        QCOMPARE(said(readOf(rig.client, sealed->bytes)), "passphrase_needed: This file is sealed: give its passphrase.");
        const base::Result<FileContents> opened = readOf(rig.client, sealed->bytes, "a long passphrase");
        QVERIFY2(opened.ok(), qPrintable(said(opened)));
        QVERIFY(opened->encrypted && opened->alerts && opened->alerts->address);
        QCOMPARE(opened->actions->size(), 1);

        const base::Result<core::Taken> taken = takeOf(rig.client, sealed->bytes, "a long passphrase", {"actions"});
        QVERIFY2(taken.ok(), qPrintable(said(taken)));
        QCOMPARE(taken->actions, 1);
        QVERIFY(!taken->alerts && !taken->wall && taken->devices == 0);

        // What travelled: the secrets only in the bodies, the lists as lists, take even when empty.
        rig.fake.clear();
        QVERIFY(takeOf(rig.client, plain->bytes, {}, {}).ok());
        const QJsonObject body = rig.fake.requests().last()[u"body"].toObject();
        QCOMPARE(body.value(u"take"), QJsonValue(QJsonArray()));
        QCOMPARE(body.value(u"file").toString().toUtf8(), plain->bytes);
    }

    // The export's 401 is about the password given, not the session; other refusals keep the
    // server's words; a take whose answer broke off is not sent again.
    void refusals()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        QCOMPARE(said(exportOf(rig.client, "wrong", {}, {"devices"})),
                 "bad_password: That password is not right.");
        QVERIFY(rig.client.hasSession());
        QCOMPARE(said(exportOf(rig.client, "test", "short", {"devices"})),
                 "short_passphrase: A passphrase has at least 10 characters.");
        QCOMPARE(said(readOf(rig.client, "{}")), "not_a_file: That is no wall file.");
        rig.fake.tell(QStringLiteral("/fake/files"), {{"answer", QJsonObject{{"encrypted", false}}}});
        QCOMPARE(said(readOf(rig.client, j("{'format':'zorv-export'}"))),
                 "bad_answer: The server answered in a way this program does not understand.");
        rig.fake.clear();
        rig.fake.plan(QStringLiteral("/api/v1/import"), {{"body", "{\"devices\":1}"}, {"length", 500}}, 4);
        QVERIFY(!takeOf(rig.client, j("{'format':'zorv-export'}"), {}, {"devices"}).ok());
        QCOMPARE(rig.fake.count(QStringLiteral("POST /api/v1/import")), 1);
    }
};

QTEST_GUILESS_MAIN(ServerFilesTest)
#include "tst_server_files.moc"
