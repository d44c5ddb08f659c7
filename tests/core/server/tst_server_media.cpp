// Virtual media through a Zorv server: the readers of its answers, and the listing, changes and
// uploads against the fake server, which keeps what it received byte for byte.
#include "core/net/tls_checks.h"
#include "core/server/media_answers.h"
#include "core/server/server_client.h"
#include "core/store/read_ahead.h"
#include "support/one_answer.h"
#include "zorv_fake.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using core::ServerClient;
using test::ZorvFake;
using test::failure;

namespace {

constexpr int longEnough = 30000;
const QString stamp = QStringLiteral("0123456789abcdef0123456789abcdef");

template <typename T>
base::Result<T> answerOf(const std::function<void(std::function<void(base::Result<T>)>)>& send,
                         const std::function<void()>& meanwhile = {})
{
    return test::oneAnswer<T>(send, longEnough, meanwhile);
}

template <typename T>
QString said(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : failure(result.error());
}

QByteArray listingWith(const QJsonObject& more)
{
    QJsonObject listing{{"images", QJsonArray()}, {"offers", QJsonObject()}};
    for (auto it = more.begin(); it != more.end(); ++it)
        listing.insert(it.key(), it.value());
    return QJsonDocument(listing).toJson(QJsonDocument::Compact);
}

// A client signed in to a fake of its own.
struct Rig {
    ZorvFake fake;
    ServerClient client;

    // certificate: the fake's over HTTPS, pinned by the client; empty for plain HTTP.
    bool start(const QString& certificate = {})
    {
        if (!fake.start(certificate) || !client.setAddress(fake.address()).ok())
            return false;
        if (!certificate.isEmpty())
            client.setCertificate(ZorvFake::digestOf(certificate));
        return signIn();
    }
    bool signIn()
    {
        QString password = QStringLiteral("test");
        return answerOf<core::Account>([&](auto answer) {
                   client.signIn(QStringLiteral("admin"), base::WipedText(password), base::WipedText(), false,
                                 std::move(answer));
               })
            .ok();
    }
    base::Result<core::MediaList> listing(const QString& id = QStringLiteral("m1"))
    {
        return answerOf<core::MediaList>([&](auto answer) { client.askMedia(id, std::move(answer)); });
    }
    base::Result<core::MediaUploaded> upload(const QString& name, std::unique_ptr<QIODevice> file,
                                             const QString& listed = stamp,
                                             const std::function<void(std::function<void()>)>& meanwhile = {})
    {
        std::function<void()> stop;
        return answerOf<core::MediaUploaded>(
            [&](auto answer) {
                stop = client.uploadMedia(QStringLiteral("m1"), name, QStringLiteral("Machine 1"), listed,
                                          std::move(file), std::move(answer));
            },
            [&] {
                if (meanwhile)
                    meanwhile(stop);
            });
    }
};

std::unique_ptr<QIODevice> bufferOf(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

class ServerMediaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { core::tlsReady(); }

    void listings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QJsonArray most;
        for (int i = 0; i < 2000; ++i)
            most.append(QJsonObject{{"id", QString::number(i)}, {"name", QString::number(i)}});
        QTest::newRow("2000 images") << listingWith({{"images", most}}) << "images 2000 left 0";
        QJsonArray over = most;
        over.append(QJsonObject{{"id", "x"}, {"name", "x"}});
        QTest::newRow("2001 images") << listingWith({{"images", over}})
                                     << "too_large: The server lists more images than this program shows.";
        QTest::newRow("entries left out")
            << listingWith({{"images", QJsonArray{QJsonObject{{"name", "a"}},
                                                  QJsonObject{{"id", QString(301, u'i')}, {"name", "b"}},
                                                  QJsonObject{{"id", "c"}, {"name", " "}},
                                                  QJsonObject{{"id", QString(300, u'i')}, {"name", "d"}}}},
                            {"left_out", 3.9}})
            << "images 1 left 6";
        QTest::newRow("left out beyond its bound") << listingWith({{"left_out", 1000001}}) << "images 0 left 0";
        QTest::newRow("left out negative") << listingWith({{"left_out", -1}}) << "images 0 left 0";
        QTest::newRow("words")
            << listingWith({{"offers", QJsonObject{{"drives", QJsonArray{"cd", "cd", "CD", "disk"}},
                                                   {"writable", QJsonArray{"disk", "flash"}}}}})
            << "drives cd,disk writable disk";
        QTest::newRow("stamp in capitals") << listingWith({{"listed", "0123456789ABCDEF0123456789abcdef"}})
                                           << "bad_answer: The server answered in a way this program does not "
                                              "understand.";
        QTest::newRow("stamp null") << listingWith({{"listed", QJsonValue::Null}}) << "images 0 left 0";
        QTest::newRow("no offers") << QByteArray(R"({"images":[]})")
                                   << "bad_answer: The server answered in a way this program does not understand.";
        QJsonArray names;
        for (int i = 0; i < 25; ++i)
            names.append(i == 3 ? QJsonValue(7) : QJsonValue(QStringLiteral("n%1").arg(i)));
        QTest::newRow("unseen") << listingWith({{"unseen", names}}) << "unseen 19";
    }
    void listings()
    {
        QFETCH(QByteArray, body);
        const base::Result<core::MediaList> read = core::mediaListOf(body);
        QString outcome;
        if (!read.ok())
            outcome = failure(read.error());
        else if (!read->unseen.isEmpty())
            outcome = QStringLiteral("unseen %1").arg(read->unseen.size());
        else if (!read->offers.drives.isEmpty())
            outcome = QStringLiteral("drives %1 writable %2")
                          .arg(read->offers.drives.join(u','), read->offers.writable.join(u','));
        else
            outcome = QStringLiteral("images %1 left %2").arg(read->images.size()).arg(read->left_out);
        QTEST(outcome, "outcome");
    }

    void uploadsUnderWay()
    {
        const auto under = core::uploadUnderWayOf(R"({"uploading":{"name":"a.iso","size":10,"sent":20,"by":"eve"}})");
        QVERIFY(under.ok() && under.value());
        QCOMPARE(under.value()->sent, 10);
        QVERIFY(core::uploadUnderWayOf(R"({"uploading":null})").ok());
        QVERIFY(!core::uploadUnderWayOf(R"({"uploading":null})").value());
        QCOMPARE(said(core::uploadUnderWayOf("{}")),
                 QStringLiteral("bad_answer: The server answered in a way this program does not understand."));
        QCOMPARE(core::uploadQuery(QStringLiteral("a b+(1).iso"), QStringLiteral("Rack/1"), {}),
                 QStringLiteral("?name=a%20b%2B%281%29.iso&machine=Rack%2F1"));
        QCOMPARE(core::mountBody(core::MediaMount{QStringLiteral("a.iso"), QStringLiteral("M"), QStringLiteral("cd"),
                                                  false, QStringLiteral("none"), false, {}}),
                 QByteArray(R"({"boot":"none","drive":"cd","image":"a.iso","machine":"M","restart":false,"writable":false})"));
    }

    // A listing, then a mount, an unmount and a deletion, each sent with the listing's stamp
    // and the machine's name; a stamp the server no longer has is refused.
    void changes()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        rig.fake.setMedia(QStringLiteral("m1"),
                          {{"images", QJsonArray{QJsonObject{{"id", "a.iso"}, {"name", "a.iso"}, {"size", 1000}}}}});
        const base::Result<core::MediaList> listed = rig.listing();
        QVERIFY2(listed.ok(), qPrintable(said(listed)));
        QCOMPARE(listed->listed, stamp);
        QCOMPARE(listed->images.value(0).size, 1000);
        QCOMPARE(listed->offers.drives, (QStringList{QStringLiteral("cd"), QStringLiteral("flash")}));

        core::MediaMount mount{QStringLiteral("a.iso"), QStringLiteral("Machine 1"), QStringLiteral("flash"), true,
                               QStringLiteral("none"), false, stamp};
        const auto mounted = answerOf<core::MediaDone>(
            [&](auto answer) { rig.client.mountMedia(QStringLiteral("m1"), mount, std::move(answer)); });
        QVERIFY2(mounted.ok(), qPrintable(said(mounted)));
        QCOMPARE(mounted->mounted->image, QStringLiteral("a.iso"));
        QCOMPARE(rig.listing()->mounted->read_only, false);

        const auto unmounted = answerOf<core::MediaDone>([&](auto answer) {
            rig.client.unmountMedia(QStringLiteral("m1"), QStringLiteral("a.iso"), QStringLiteral("Machine 1"), {},
                                    std::move(answer));
        });
        QVERIFY2(unmounted.ok(), qPrintable(said(unmounted)));
        const auto refused = answerOf<core::MediaDone>([&](auto answer) {
            rig.client.deleteMedia(QStringLiteral("m1"), QStringLiteral("a.iso"), QStringLiteral("Machine 1"),
                                   QStringLiteral("fedcba9876543210fedcba9876543210"), std::move(answer));
        });
        QCOMPARE(refused.ok() ? QString() : refused.error().codeText(), QStringLiteral("moved"));
        const auto deleted = answerOf<core::MediaDone>([&](auto answer) {
            rig.client.deleteMedia(QStringLiteral("m1"), QStringLiteral("a.iso"), QStringLiteral("Machine 1"), stamp,
                                   std::move(answer));
        });
        QCOMPARE(deleted->note, QStringLiteral("Deleted from the KVM."));
        QVERIFY(rig.listing()->images.isEmpty());

        const QJsonArray asked = rig.fake.media(QStringLiteral("m1")).value("changes").toArray();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.at(0)["body"].toObject(),
                 (QJsonObject{{"image", "a.iso"}, {"machine", "Machine 1"}, {"drive", "flash"}, {"writable", true},
                              {"boot", "none"}, {"restart", false}, {"listed", stamp}}));
        QCOMPARE(asked.at(1)["body"].toObject(), (QJsonObject{{"image", "a.iso"}, {"machine", "Machine 1"}}));

        // A yes whose words are not understood may have been done.
        rig.fake.plan(QStringLiteral("/api/v1/devices/m1/media/unmount"), {{"status", 200}, {"body", "{}"}});
        const auto unclear = answerOf<core::MediaDone>([&](auto answer) {
            rig.client.unmountMedia(QStringLiteral("m1"), QStringLiteral("a.iso"), QStringLiteral("Machine 1"), {},
                                    std::move(answer));
        });
        QCOMPARE(unclear.error().codeText(), QStringLiteral("devozid:unreachable"));
        QVERIFY(rig.client.isUnreachable(unclear.error()));
        QVERIFY(rig.client.isUnreachable(base::Error("internal", "x")));
        QVERIFY(!rig.client.isUnreachable(base::Error("timeout", "x")));
    }

    // The image arrives byte for byte, from where the file stood; refusals send nothing.
    void uploads()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        QByteArray bytes(3 * 1048576 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 4096);
        auto file = bufferOf(bytes);
        file->seek(1000);
        const auto sent = rig.upload(QStringLiteral("new image (1).iso"), std::move(file));
        QVERIFY2(sent.ok(), qPrintable(said(sent)));
        const QByteArray digest = QCryptographicHash::hash(bytes.mid(1000), QCryptographicHash::Sha256).toHex();
        QCOMPARE(sent->sha256.toLatin1(), digest);
        const QJsonObject held = rig.fake.media(QStringLiteral("m1"));
        QCOMPARE(held["uploads"]["new image (1).iso"]["received"].toInteger(), bytes.size() - 1000);
        QJsonObject last = rig.fake.requests().last().toObject();
        QCOMPARE(last["raw"].toString().section(u'?', 1), QStringLiteral("name=new%20image%20%281%29.iso&machine=Machine%201&listed=")
                                               + stamp);

        rig.fake.clear();
        QCOMPARE(said(rig.upload(QStringLiteral("e.iso"), bufferOf({}))),
                 QStringLiteral("invalid: An empty file is no image."));
        QCOMPARE(said(rig.upload(QStringLiteral(".hidden"), bufferOf("x"))).section(u':', 0, 0),
                 QStringLiteral("invalid"));
        QCOMPARE(said(rig.upload(QStringLiteral("a.iso"), nullptr)),
                 QStringLiteral("invalid: An image is carried from a file."));
        QVERIFY(rig.fake.seen().isEmpty());
    }

    // Stopped while it is sent: the server keeps nothing of it. A file that changes on the way
    // ends it with the reader's words.
    void uploadStopped()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        rig.fake.setMedia(QStringLiteral("m1"), {{"pace", 2000000}});
        QTemporaryDir folder;
        QFile image(folder.filePath(QStringLiteral("slow.iso")));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(64 * 1048576));
        image.close();
        std::unique_ptr<core::ReadAhead> reader;
        core::ReadAhead::open(core::ReadAhead::unchangedFileAt(image.fileName()), &rig.client,
                              [&](base::Result<std::unique_ptr<core::ReadAhead>> got) { reader = std::move(got.value()); },
                              4194304);
        QVERIFY(QTest::qWaitFor([&] { return reader != nullptr; }, 10000));
        const auto uploading = [&] {
            return !rig.fake.media(QStringLiteral("m1")).value("state").toObject().value("uploading").isNull();
        };
        bool began = false;
        const auto stopped = rig.upload(QStringLiteral("slow.iso"), std::move(reader), stamp, [&](auto stop) {
            began = QTest::qWaitFor(uploading, 10000);
            stop();
        });
        QVERIFY(began);
        QCOMPARE(said(stopped), QStringLiteral("devozid:stopped: The upload was stopped before all of it had gone."));
        QVERIFY(QTest::qWaitFor([&] { return !uploading(); }, 10000));
        QVERIFY(rig.listing()->images.isEmpty());
    }

    // Over HTTPS the upload goes only to the pinned certificate: another one is refused before
    // a byte of the image goes out.
    void uploadPinned_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("pinned") << "self-plain" << "ok";
        QTest::newRow("changed")
            << "self"
            << "devozid:certificate_changed: This Zorv shows another certificate than the one it is known by.";
    }
    void uploadPinned()
    {
        QFETCH(QString, shown);
        QFETCH(QString, outcome);
        Rig rig;
        QVERIFY2(rig.start(QStringLiteral("self-plain")), qPrintable(rig.fake.trouble()));
        rig.fake.showCertificate(shown);
        rig.fake.clear();
        const QByteArray bytes(1048576 + 3, 'z');
        QCOMPARE(said(rig.upload(QStringLiteral("pinned.iso"), bufferOf(bytes))), outcome);
        const QJsonObject uploads = rig.fake.media(QStringLiteral("m1"))["uploads"].toObject();
        if (outcome == u"ok") {
            QCOMPARE(uploads["pinned.iso"]["received"].toInteger(), bytes.size());
        } else {
            QVERIFY(uploads.isEmpty());
            QVERIFY(rig.fake.seen().isEmpty());
        }
    }

    // The key of a place names its sign-in.
    void placeKeys()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        const QByteArray first = rig.client.placeKey();
        QCOMPARE(first.size(), 32);
        QCOMPARE(rig.client.placeKey(), first);
        QVERIFY(rig.signIn());
        QVERIFY(rig.client.placeKey() != first);
        QVERIFY(rig.client.stillTheSame(QStringLiteral("m1"), {}).ok());
    }
};

QTEST_MAIN(ServerMediaTest)

#include "tst_server_media.moc"
