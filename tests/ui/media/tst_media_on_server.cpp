// The media box over a Zorv server's client and the fake server's media side: a mount with the
// listing's stamp, an upload byte for byte with its progress, an answer lost on the way, and
// the box closed when the client signed in anew.
#include "server/zorv_fake.h"

#include "core/net/tls_checks.h"
#include "core/server/server_client.h"
#include "ui/media/media_view.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;

namespace {

constexpr int longWait = 30000;

} // namespace

class MediaOnServerTest : public QObject {
    Q_OBJECT

    test::ZorvFake fake;
    core::ServerClient client;

    bool signIn()
    {
        QString password = QStringLiteral("test");
        bool done = false;
        bool good = false;
        client.signIn(QStringLiteral("admin"), base::WipedText(password), base::WipedText(), false,
                      [&](base::Result<core::Account> got) {
                          done = true;
                          good = got.ok();
                      });
        return QTest::qWaitFor([&] { return done; }, longWait) && good;
    }
    void openOn(ui::MediaView& view)
    {
        view.open(client, QStringLiteral("m1"), QStringLiteral("Machine 1"), QStringLiteral("server/m1"), nullptr, {});
    }
    static bool listed(const ui::MediaView& view)
    {
        return QTest::qWaitFor([&] { return view.now() != u"Looking..."; }, longWait);
    }
    static bool answered(ui::MediaView& view)
    {
        view.answer(true);
        return QTest::qWaitFor([&] { return !view.busy(); }, longWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        core::tlsReady();
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(client.setAddress(fake.address()).ok());
        QVERIFY(signIn());
    }
    void init()
    {
        fake.setMedia(QStringLiteral("m1"),
                      {{"images", QJsonArray{QJsonObject{{"id", "a.iso"}, {"name", "a.iso"}, {"size", 700000}}}},
                       {"mounted", QJsonValue::Null}, {"pace", 0}});
    }

    void mounts()
    {
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        QCOMPARE(view.where(), QStringLiteral("On the KVM's own storage \u00b7 64 GB free of 128 GB"));
        view.pick(QStringLiteral("a.iso"));
        view.mount();
        QVERIFY(answered(view));
        QCOMPARE(view.said(), QStringLiteral("Mount a.iso: done."));
        const QJsonObject sent = fake.media(QStringLiteral("m1")).value("changes").toArray().last()["body"].toObject();
        QCOMPARE(sent.value("listed").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(sent.value("machine").toString(), QStringLiteral("Machine 1"));
        QVERIFY(QTest::qWaitFor([&] { return view.now().startsWith(QLatin1String("a.iso")); }, longWait));

        // A yes whose words are lost may have been done.
        fake.plan(QStringLiteral("/api/v1/devices/m1/media/unmount"), {{"status", 200}, {"body", "{}"}});
        view.unmount();
        QVERIFY(answered(view));
        QCOMPARE(view.said(), QStringLiteral("No answer to \"Unmount a.iso\": it may have been done. Look at Machine 1 "
                                             "before trying again."));
        QVERIFY(view.saidBad());
        // The client's doubt ends once the server answers its health check again.
        QVERIFY(QTest::qWaitFor([&] { return !client.doubting(); }, longWait));
    }

    void uploads()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("up.iso"));
        QFile file(path);
        QByteArray bytes(6 * 1048576, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i ^ (i >> 11));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        fake.setMedia(QStringLiteral("m1"), {{"pace", 3 * 1048576}});
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        view.chooseFile = [&] { return base::Result<QString>(path); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, longWait));
        view.answer(true);
        QVERIFY(QTest::qWaitFor([&] { return view.said().startsWith(QLatin1String("Uploading up.iso: ")); }, longWait));
        QVERIFY2(view.said().contains(QLatin1String(" of 6.3 MB (")), qPrintable(view.said()));
        QVERIFY(QTest::qWaitFor([&] { return !view.busy(); }, longWait));
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(view.said(), QStringLiteral("up.iso is on the KVM, SHA-256 ") + digest);
        QCOMPARE(fake.media(QStringLiteral("m1")).value("uploads").toObject().value("up.iso")["received"].toInteger(),
                 bytes.size());
    }

    // Signed in anew since the box opened: its next answer closes it.
    void signedInAnew()
    {
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        openOn(view);
        QVERIFY(listed(view));
        QVERIFY(signIn());
        view.pick(QStringLiteral("a.iso"));
        view.mount();
        view.answer(true);
        QVERIFY(!view.opened());
        QCOMPARE(told.last().at(0).toString(),
                 QStringLiteral("Machine 1: its media box was closed: it was opened under another sign-in than this "
                                "program's now. Open it again from its menu."));
    }
};

QTEST_MAIN(MediaOnServerTest)

#include "tst_media_on_server.moc"
