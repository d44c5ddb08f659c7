// A machine's details over a fake Zorv server (history, samples, activity, alert pictures) and,
// for a machine of this PC, over a screen watch fed by a fake PiKVM whose picture goes black and
// then freezes; with the texts and graphs made of the answers, and the alert pictures' checks.
#include "core/alerts/screen_watch.h"
#include "core/server/history_answers.h"
#include "core/server/server_client.h"
#include "server/zorv_fake.h"
#include "support/kvmd_rig.h"
#include "support/screen_watch_rig.h"
#include "ui/details/alert_picture.h"
#include "ui/details/alert_picture_bytes.h"
#include "ui/details/details_texts.h"
#include "ui/details/details_view.h"
#include "ui/jpeg_summary.h"

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace zorv;
using core::DeviceActivity;
using core::HistorySamples;

namespace {

QByteArray pictureOf(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QImage filled(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

DeviceActivity::Entry entry(const QString& event, std::function<void(DeviceActivity::Entry&)> more = {})
{
    DeviceActivity::Entry made;
    made.time = 1700000000;
    made.event = event;
    if (more)
        more(made);
    return made;
}

HistorySamples::Series series(const QString& sensor, const QString& unit, QList<double> averages)
{
    HistorySamples::Series made{sensor, unit, {}};
    double time = 1000;
    for (double average : averages)
        made.points.append({time += 900, average, average - 1, average + 2});
    return made;
}

QStringList whats(const QVariantList& activity)
{
    QStringList texts;
    for (const QVariant& one : activity)
        texts << one.toMap().value("what").toString();
    return texts;
}

// A JPEG of the colour made by ffmpeg, as a camera of the machine's screen would send it.
QByteArray ffmpegJpeg(const QString& source)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source, "-frames:v", "1",
                            dir.filePath("out.jpg")});
    ffmpeg.waitForFinished(60000);
    QFile file(dir.filePath("out.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool settled(ui::DetailsView& view)
{
    return QTest::qWaitFor([&] { return !view.busy(); }, 30000);
}

} // namespace

class DetailsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(QString(), {"--users", "2"}), qPrintable(server.trouble()));
    }

    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void summaryNumbers_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<double>("watched");
        QTest::addColumn<QString>("time");
        QTest::newRow("small") << 0.4231 << "42.3 %" << 59.4 << "59 s";
        QTest::newRow("whole") << 0.42 << "42 %" << 59.5 << "60 s";
        QTest::newRow("nearly all") << 0.9999 << "99.9 %" << 60.0 << "1 min";
        QTest::newRow("all") << 1.0 << "100 %" << 3590.0 << "60 min";
        QTest::newRow("half") << 0.425 << "42.5 %" << 5400.0 << "1.5 h";
        QTest::newRow("hour") << 0.0 << "0 %" << 3600.0 << "1.0 h";
    }
    void summaryNumbers()
    {
        QFETCH(double, share);
        QFETCH(double, watched);
        QTEST(ui::shareText(share), "percent");
        QFETCH(QString, time);
        QCOMPARE(ui::watchedText(watched), time);
    }

    // Every kind of entry reads as the user is to see it; live views are left out and the rows
    // count only what is listed.
    void activityEntries()
    {
        DeviceActivity activity;
        activity.entries = {
            entry("live_opened"),
            entry("action_failed", [](auto& e) { e.name = "Power off"; e.user = "ann"; }),
            entry("live_closed"),
            entry("action", [](auto& e) { e.action = "power_on"; }),
            entry("alert", [](auto& e) { e.state = "offline"; e.was = "online"; }),
            entry("alert", [](auto& e) { e.state = "odd_state"; e.was = "busy"; }),
            entry("alert", [](auto& e) { e.watch = "no_signal"; e.minutes = 1; e.picture = "17"; e.pictureAt = 1700000100; }),
            entry("alert", [](auto& e) { e.watch = "no_signal"; e.back = true; }),
            entry("alert", [](auto& e) { e.watch = "unchanged"; e.minutes = 12; }),
            entry("alert", [](auto& e) { e.watch = "hot"; e.text = "CPU above 90"; }),
            entry("live_control", [](auto& e) { e.on = true; e.from = "bob"; }),
            entry("live_control", [](auto& e) { e.why = "taken"; e.by = "eve"; }),
            entry("live_control", [](auto& e) { e.why = "idle"; }),
            entry("live_control", [](auto& e) { e.why = "kicked"; }),
            entry("media_mounted"),
        };
        const ui::ActivityShown shown = ui::activityShown(activity, false);
        QCOMPARE(whats(shown.activity),
                 (QStringList{"Power off failed", "power_on", "Alert: Online to Offline", "Alert: In use elsewhere to odd_state",
                              "Alert: No signal for 1 minute", "Alert: Back to normal: a picture again",
                              "Alert: Screen unchanged for 12 minutes", "Alert: hot · CPU above 90",
                              "Keyboard and mouse taken over from bob", "Keyboard and mouse taken over by eve",
                              "Keyboard and mouse given back", "Keyboard and mouse taken away", "media mounted"}));
        const QVariantMap first = shown.activity.first().toMap();
        QCOMPARE(first.value("user").toString(), QStringLiteral("ann"));
        QCOMPARE(shown.activity.at(1).toMap().value("user").toString(), QStringLiteral("Zorv"));
        for (int row = 0; row < shown.activity.size(); ++row) {
            QCOMPARE(shown.activity.at(row).toMap().value("row").toLongLong(), row);
            QCOMPARE(shown.activity.at(row).toMap().value("picture").toBool(), row == 4);
        }
        QCOMPARE(shown.pictures.size(), shown.activity.size());
        QCOMPARE(shown.pictures.at(4).id, QStringLiteral("17"));
        QCOMPARE(shown.pictures.at(4).title, QStringLiteral("No signal for 1 minute"));
        QCOMPARE(shown.pictures.at(4).at, ui::localDateTime(1700000100));
        QCOMPARE(shown.pictures.at(3), ui::PictureReference{});
        QCOMPARE(shown.note, QString());
    }

    void activityNotes_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("more");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("note");
        QTest::newRow("only live views") << QStringList{"live_opened", "live_closed"} << false << 0
                                         << "Only live views in the latest activity entries";
        QTest::newRow("nothing, more, missing")
            << QStringList{} << true << 3
            << "More activity is available on the server. The server reports 3 activity entries could not be "
               "recorded. Nothing done to it in the activity log yet";
        QTest::newRow("listed, more") << QStringList{"action"} << true << 0 << "More activity is available on the server.";
    }
    void activityNotes()
    {
        QFETCH(QStringList, events);
        DeviceActivity activity;
        for (const QString& event : events)
            activity.entries.append(entry(event));
        QFETCH(bool, more);
        QFETCH(int, missing);
        activity.more = more;
        activity.missing = missing;
        QTEST(ui::activityShown(activity, false).note, "note");
    }

    // Up to eight series per unit, highest latest average first, in the order °C, RPM, %, W;
    // anything left out or of another unit is noted.
    void sensorGraphs()
    {
        HistorySamples samples;
        samples.since = 1000;
        samples.until = 90000;
        samples.series.append(series("PSU", "W", {120, 130}));
        for (int i = 0; i < 12; ++i)
            samples.series.append(series(QStringLiteral("T%1").arg(i), "C", {30, 30.0 + i + 0.26}));
        samples.series.append(series("Fan %", "%", {40}));
        samples.series.append(series("Fan 1", "RPM", {1800, 2000}));
        samples.series.append(series("Empty", "C", {}));
        const ui::GraphsShown shown = ui::graphsShown(samples);
        QCOMPARE(shown.graphs.size(), 4);
        QStringList titles;
        for (const QVariant& graph : shown.graphs)
            titles << graph.toMap().value("title").toString() + u'/' + graph.toMap().value("unit").toString();
        QCOMPARE(titles, (QStringList{"Temperature/°C", "Fans/RPM", "Fans/%", "Power/W"}));
        const QVariantMap heat = shown.graphs.first().toMap();
        const QVariantList lines = heat.value("lines").toList();
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.first().toMap().value("name").toString(), QStringLiteral("T11"));
        QCOMPARE(lines.first().toMap().value("latest").toString(), QStringLiteral("41.3"));
        QCOMPARE(lines.last().toMap().value("name").toString(), QStringLiteral("T4"));
        // From the kept lines' lowest and highest values, not their averages.
        QCOMPARE(heat.value("low").toDouble(), 29.0);
        QCOMPARE(heat.value("high").toDouble(), 43.26);
        QCOMPARE(heat.value("since").toDouble(), 1000.0);
        QCOMPARE(heat.value("until").toDouble(), 90000.0);
        QCOMPARE(lines.first().toMap().value("points").toList().last().toList(),
                 (QVariantList{2800.0, 41.26, 40.26, 43.26}));
        QCOMPARE(shown.graphs.last().toMap().value("lines").toList().first().toMap().value("latest").toString(),
                 QStringLiteral("130.0"));
        QCOMPARE(shown.note, QStringLiteral("Some sensor history is not shown. Up to eight sensors of each "
                                            "supported unit are displayed."));

        HistorySamples odd;
        odd.series = {series("Volts", "V", {12})};
        QVERIFY(ui::graphsShown(odd).graphs.isEmpty());
        QVERIFY(!ui::graphsShown(odd).note.isEmpty());
        HistorySamples plain;
        plain.series = {series("CPU", "C", {40})};
        QVERIFY(ui::graphsShown(plain).note.isEmpty());
    }

    // Only JPEG and PNG pictures of a bounded size that decode whole are shown.
    void alertPictureBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("jpeg") << pictureOf(filled(64, 48, Qt::red), "jpeg") << QSize(64, 48);
        QTest::newRow("png") << pictureOf(filled(30, 20, Qt::blue), "png") << QSize(30, 20);
        QTest::newRow("bmp") << pictureOf(filled(30, 20, Qt::blue), "bmp") << QSize();
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13) << QSize();
        QTest::newRow("too wide") << pictureOf(filled(20000, 100, Qt::black), "png") << QSize();
        QTest::newRow("too many pixels") << pictureOf(filled(8000, 6000, Qt::black), "jpeg") << QSize();
        QTest::newRow("text") << QByteArray("not a picture") << QSize();
        QTest::newRow("nothing") << QByteArray() << QSize();
    }
    void alertPictureBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage image = ui::alertPictureFrom(bytes);
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(image.size(), size);
    }

    // An administrator's panel over the server: the summary, a graph, the activity and an alert's
    // picture; refreshing every minute while all goes well.
    void serverMachine()
    {
        core::ServerClient client;
        QVERIFY(signedIn(client, "admin"));
        ui::DetailsView view;
        QSignalSpy pictureSaid(&view, &ui::DetailsView::pictureChanged);
        view.showFor(&client, "m1", "1:1:admin", true, true);
        QVERIFY(view.available());
        QVERIFY(view.administrator());
        QVERIFY(!view.own());
        QVERIFY(!view.busy());
        server.clear();
        view.refresh(); // closed: nothing is asked
        QVERIFY(server.seen().isEmpty());

        view.setOpened(true);
        QVERIFY(view.busy());
        QVERIFY(settled(view));
        QCOMPARE(view.summary().value("known").toBool(), true);
        QCOMPARE(view.summary().value("online").toString(), QStringLiteral("93 %"));
        QCOMPARE(view.summary().value("changes").toInt(), 4);
        QCOMPARE(view.graphs().size(), 1);
        QCOMPARE(view.graphs().first().toMap().value("title").toString(), QStringLiteral("Temperature"));
        QCOMPARE(whats(view.activity()), (QStringList{"power_on", "Alert: No signal for 5 minutes"}));
        QCOMPARE(view.historyProblem(), QString());
        QCOMPARE(view.nextRefreshIn(), 60000);
        QCOMPARE(server.count("GET /api/v1/devices/m1/history"), 2);
        QCOMPARE(server.count("GET /api/v1/audit"), 1);

        view.showPicture(0); // no picture there
        view.showPicture(7);
        QCOMPARE(pictureSaid.size(), 0);
        view.showPicture(1);
        QCOMPARE(view.picture().value("state").toString(), QStringLiteral("loading"));
        QCOMPARE(view.picture().value("title").toString(), QStringLiteral("No signal for 5 minutes"));
        QVERIFY(view.picture().value("at").toString().startsWith("Seen by the wall "));
        QTRY_COMPARE_WITH_TIMEOUT(view.picture().value("state").toString(), QStringLiteral("shown"), 30000);
        QVERIFY(!view.pictureImage().isNull());
        view.closePicture();
        QVERIFY(view.picture().isEmpty());
        QVERIFY(view.pictureImage().isNull());

        // A picture that is not a JPEG or PNG, and one the server no longer keeps.
        server.plan("/api/v1/devices/m1/alert-picture/17",
                    {{"status", 200}, {"body", "GIF89a and more"}, {"headers", QJsonObject{{"Content-Type", "image/gif"}}}});
        view.showPicture(1);
        QTRY_COMPARE_WITH_TIMEOUT(view.picture().value("state").toString(), QStringLiteral("failed"), 30000);
        QVERIFY(!view.picture().value("problem").toString().isEmpty());
        QVERIFY(view.pictureImage().isNull());
        server.plan("/api/v1/devices/m1/alert-picture/17",
                    {{"status", 404}, {"body", QJsonObject{{"code", "not_found"}, {"message", "Gone."}}}});
        view.showPicture(1);
        QTRY_COMPARE_WITH_TIMEOUT(view.picture().value("state").toString(), QStringLiteral("gone"), 30000);
        QCOMPARE(view.picture().value("problem").toString(), QStringLiteral("Gone."));

        // Closing forgets everything; nothing more is asked until it opens again.
        view.setOpened(false);
        QVERIFY(view.activity().isEmpty());
        QVERIFY(view.picture().isEmpty());
        QCOMPARE(view.nextRefreshIn(), -1);
    }

    // Live views are left out of the activity, a summary without its share brings the next
    // fetch sooner, and a refusal empties the panel and stops the refreshing.
    void serverTroubles()
    {
        core::ServerClient client;
        QVERIFY(signedIn(client, "admin"));
        ui::DetailsView view;
        view.showFor(&client, "m2", "1:1:admin", true, true);
        const double now = QDateTime::currentSecsSinceEpoch();
        server.plan("/api/v1/audit",
                    {{"status", 200},
                     {"body", QJsonObject{{"more", false}, {"missing", QJsonValue::Null},
                                          {"entries", QJsonArray{QJsonObject{{"time", now - 9}, {"event", "live_opened"}, {"user", "ann"}},
                                                                 QJsonObject{{"time", now - 3}, {"event", "live_closed"}, {"user", "ann"}}}}}}});
        server.plan("/api/v1/devices/m2/history",
                    {{"status", 200},
                     {"body", QJsonObject{{"since", now - 100}, {"until", now}, {"watched", 50}, {"online", 40},
                                          {"changes", 0}, {"events", 0}, {"sensors", QJsonArray{}}}}});
        view.setOpened(true);
        QVERIFY(settled(view));
        QCOMPARE(view.activityProblem(), QString());
        QVERIFY(view.activity().isEmpty());
        QCOMPARE(view.activityNote(), QStringLiteral("Only live views in the latest activity entries"));
        QCOMPARE(view.summary().value("known").toBool(), false);
        QCOMPARE(view.summary().value("online").toString(), QString());
        QVERIFY(view.graphs().isEmpty());
        QCOMPARE(view.nextRefreshIn(), 5000);

        // Asked twice during a fetch: one more fetch right after it.
        server.clear();
        server.plan("/api/v1/devices/m2/history", {{"delay_ms", 300}});
        view.refresh();
        view.refresh();
        view.refresh();
        QVERIFY(view.busy());
        QTRY_COMPARE_WITH_TIMEOUT(server.count("GET /api/v1/audit"), 2, 30000);
        QVERIFY(settled(view));
        QCOMPARE(server.count("GET /api/v1/audit"), 2);

        // Signed in anew while a fetch is under way: its answers belong to the old session.
        const QVariantMap before = view.summary();
        server.plan("/api/v1/devices/m2/history",
                    {{"delay_ms", 500},
                     {"status", 200},
                     {"body", QJsonObject{{"since", now - 100}, {"until", now}, {"watched", 50}, {"online", 40},
                                          {"share", 0.5}, {"changes", 0}, {"events", 0}, {"sensors", QJsonArray{}}}}});
        view.refresh();
        QVERIFY(signedIn(client, "admin"));
        QVERIFY(settled(view));
        QCOMPARE(view.summary(), before);
        QCOMPARE(view.nextRefreshIn(), -1);
        view.showFor(&client, "m2", "1:2:admin", true, true);
        QVERIFY(settled(view));

        server.plan("/api/v1/devices/m2/history",
                    {{"status", 404}, {"body", QJsonObject{{"code", "not_found"}, {"message", "No such machine."}}}});
        view.refresh();
        QVERIFY(settled(view));
        QCOMPARE(view.historyProblem(), QStringLiteral("No such machine."));
        QVERIFY(view.summary().isEmpty());
        QVERIFY(view.activity().isEmpty());
        QCOMPARE(view.nextRefreshIn(), -1);
        QVERIFY(view.available());
    }

    // Someone who is not an administrator is not shown the activity; and when the client goes
    // away during a fetch, the panel stops waiting for it.
    void viewerAndClientGone()
    {
        auto client = std::make_unique<core::ServerClient>();
        QVERIFY(signedIn(*client, "viewer"));
        ui::DetailsView view;
        view.showFor(client.get(), "m1", "1:2:viewer", false, true);
        server.clear();
        view.setOpened(true);
        QVERIFY(settled(view));
        QVERIFY(!view.administrator());
        QCOMPARE(server.count("GET /api/v1/audit"), 0);
        QVERIFY(!view.summary().isEmpty());

        server.plan("/api/v1/devices/m1/history", {{"delay_ms", 2000}});
        view.refresh();
        QVERIFY(view.busy());
        client.reset();
        QVERIFY(!view.busy());
        QVERIFY(!view.available());
        QVERIFY(view.summary().isEmpty());
    }

    // This PC's machine: a fake PiKVM's picture goes black (no signal), comes back, then freezes;
    // its screen watch's alerts become the activity, and the alert's kept picture opens.
    void machineOfThisPc()
    {
        const QByteArray screen = ffmpegJpeg("testsrc=size=320x240");
        const QByteArray black = ffmpegJpeg("color=c=black:size=320x240");
        QVERIFY(!screen.isEmpty() && !black.isEmpty());
        test::KvmdRig kvmd;
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        const auto device = kvmd.device();
        const auto serve = [&](const QByteArray& picture, bool online) {
            return kvmd.tell({{"path", "/api/streamer/snapshot"},
                              {"status", 200},
                              {"base64", QString::fromLatin1(picture.toBase64())},
                              {"content_type", "image/jpeg"},
                              {"headers", QJsonObject{{"X-UStreamer-Online", online ? "true" : "false"}}}});
        };
        const QString machine = QStringLiteral("pc-pikvm");
        // One round: what the device shows now, and its state as the wall would list it.
        const auto round = [&](qint64 at) -> test::WatchStep {
            kvmd.clock += 5000;
            const base::Result<core::Snapshot> shot =
                test::answerTo<core::Snapshot>([&](auto answer) { device->askSnapshot(320, answer); });
            if (!shot.ok())
                return {at, {}, {}};
            const QString state = shot->signal ? QStringLiteral("online") : QStringLiteral("no_signal");
            return {at, {test::watched(machine, state, 1, 1)}, {{machine, shot->picture, shot->signal}}};
        };

        test::WatchRig rig;
        rig.paces.summarize = ui::jpegSummary;
        rig.make();
        QTemporaryDir folder;
        QVERIFY(rig.keepIn(folder.path()));
        ui::DetailsView view;
        view.useScreenWatch(rig.watch.get(), machine);
        QVERIFY(view.own());
        QVERIFY(view.administrator());
        view.setOpened(true);
        QVERIFY(!view.busy());
        QVERIFY(view.activity().isEmpty());
        QCOMPARE(view.activityNote(),
                 QStringLiteral("No screen alerts of it yet. Its screen watches are set in its Edit box."));

        QVERIFY(serve(screen, true));
        QList<test::WatchStep> steps{round(0), round(15000)};
        QVERIFY(serve(black, false));
        for (qint64 at = 30000; at <= 105000; at += 15000)
            steps << round(at);
        QVERIFY(rig.play(steps));
        QTRY_COMPARE(whats(view.activity()), QStringList{"Alert: No signal for 1 minute"});
        QCOMPARE(view.activity().first().toMap().value("picture").toBool(), true);

        // The picture it kept is the last one with a signal.
        view.showPicture(0);
        QCOMPARE(view.picture().value("state").toString(), QStringLiteral("loading"));
        QTRY_COMPARE_WITH_TIMEOUT(view.picture().value("state").toString(), QStringLiteral("shown"), 30000);
        QCOMPARE(view.pictureImage().size(), QSize(320, 240));

        // The picture comes back and then stays the same for more than a minute.
        QVERIFY(serve(screen, true));
        steps.clear();
        for (qint64 at = 120000; at <= 300000; at += 15000)
            steps << round(at);
        QVERIFY(rig.play(steps));
        QTRY_COMPARE(whats(view.activity()).size(), 3);
        QCOMPARE(whats(view.activity()),
                 (QStringList{"Alert: Screen unchanged for 1 minute", "Alert: Back to normal: a picture again",
                              "Alert: No signal for 1 minute"}));
        QCOMPARE(view.activity().first().toMap().value("user").toString(), QStringLiteral("Zorv"));
        // Another machine forgets the list and the picture.
        view.useScreenWatch(rig.watch.get(), QStringLiteral("another"));
        QVERIFY(view.picture().isEmpty());
        QVERIFY(view.activity().isEmpty());
    }

    void ownNoteByWhatIsWatched_data()
    {
        QTest::addColumn<bool>("watchable");
        QTest::addColumn<QString>("note");
        QTest::newRow("a KVM or a VNC server")
            << true << QStringLiteral("No screen alerts of it yet. Its screen watches are set in its Edit box.");
        QTest::newRow("a Redfish server or a Proxmox guest")
            << false
            << QStringLiteral("No screen alerts: screen watches are kept for KVMs and VNC servers, not for this machine.");
    }
    // A machine of this PC with no alerts yet: its Edit box is named as the place of its screen
    // watches only where it has them there.
    void ownNoteByWhatIsWatched()
    {
        QFETCH(bool, watchable);
        test::WatchRig rig;
        rig.make();
        QTemporaryDir folder;
        QVERIFY(rig.keepIn(folder.path()));
        ui::DetailsView view;
        // The same machine first as the other kind, so that a change of kind alone is followed.
        view.useScreenWatch(rig.watch.get(), QStringLiteral("pc-one"), !watchable);
        view.setOpened(true);
        view.useScreenWatch(rig.watch.get(), QStringLiteral("pc-one"), watchable);
        QVERIFY(view.own());
        QVERIFY(view.activity().isEmpty());
        QTEST(view.activityNote(), "note");
    }

    // The painted copy follows the picture and the item's size; a picture replaced during its
    // scaling is scaled again.
    void alertPictureScaling()
    {
        QCOMPARE(ui::AlertPicture::fitted({200, 100}, {400, 400}), QRectF(50, 0, 100, 100));
        QCOMPARE(ui::AlertPicture::fitted({200, 100}, {0, 400}), QRectF());
        ui::AlertPicture item;
        QSignalSpy shown(&item, &ui::AlertPicture::shownChanged);
        item.setSize({200, 100});
        QCOMPARE(item.scalings(), 0);
        item.setImage(filled(400, 400, Qt::red));
        item.setImage(filled(800, 400, Qt::green));
        QTRY_COMPARE(item.shown(), QSize(200, 100));
        item.setSize({100, 100});
        QTRY_COMPARE(item.shown(), QSize(100, 50));
        const int scalings = item.scalings();
        item.setImage(item.image());
        QTest::qWait(50);
        QCOMPARE(item.scalings(), scalings);
    }

private:
    bool signedIn(core::ServerClient& client, const QString& name)
    {
        if (!client.setAddress(server.address()).ok())
            return false;
        QString password = QStringLiteral("test");
        const auto account = test::answerTo<core::Account>([&](auto answer) {
            client.signIn(name, base::WipedText(password), {}, false, std::move(answer));
        });
        return account.ok();
    }

    test::ZorvFake server;
};

QTEST_MAIN(DetailsViewTest)
#include "tst_details_view.moc"
