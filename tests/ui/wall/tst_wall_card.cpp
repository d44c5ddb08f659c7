#include "core/wall/wall_records.h"
#include "ui/wall/wall_card.h"

#include <QTest>

#include <optional>

using namespace zorv;
using namespace zorv::ui;

Q_DECLARE_METATYPE(zorv::core::Machine)
Q_DECLARE_METATYPE(zorv::core::Status)
Q_DECLARE_METATYPE(std::optional<zorv::core::Status>)

namespace {

// A KVM of this PC's own wall (it knows whether it is reached in the clear).
core::Machine own(const QString& kind = QStringLiteral("kvmd"), bool clear = false)
{
    core::Machine machine;
    machine.id = QStringLiteral("m1");
    machine.name = QStringLiteral("Rack");
    machine.host = QStringLiteral("10.0.0.5:443");
    machine.kind = kind;
    machine.in_the_clear = clear;
    machine.picture = kind != QLatin1String("redfish");
    return machine;
}

// A machine of a server's wall.
core::Machine served(const QString& kind = QStringLiteral("kvmd"))
{
    core::Machine machine = own(kind);
    machine.in_the_clear.reset();
    return machine;
}

core::Machine amt(const QString& view, bool picture = true)
{
    core::Machine machine = served(QStringLiteral("amt"));
    machine.view = view;
    machine.picture = picture;
    return machine;
}

core::Status state(const QString& word, const QString& code = {}, const QString& message = {})
{
    core::Status status;
    status.state = word;
    status.error = {code, message};
    return status;
}

core::Status sized(int width, int height, bool picture = true)
{
    core::Status status = state(QStringLiteral("online"));
    status.video.width = width;
    status.video.height = height;
    status.picture = picture;
    return status;
}

core::Status ported(int active, QList<core::KvmPort> ports)
{
    core::Status status = state(QStringLiteral("online"));
    status.ports = {std::move(ports), active};
    return status;
}

core::Status powered(std::optional<bool> power, std::optional<bool> signal, int ports = 0, const QString& note = {})
{
    core::Status status = state(QStringLiteral("online"));
    status.atx.enabled = true;
    status.atx.power = power;
    status.atx.note.message = note;
    status.video.signal = signal;
    for (int i = 0; i < ports; ++i)
        status.ports.list.append(core::KvmPort{});
    return status;
}

core::Status withServer(const QString& health, const QString& view = {})
{
    core::Status status = state(QStringLiteral("online"));
    core::ServerFacts facts;
    facts.health = health;
    facts.view = view;
    status.server = facts;
    return status;
}

StillInfo still(int age, bool known = true)
{
    return {age, known, true};
}

QVariantMap fieldsOf(const WallCard& card)
{
    return {
        {"key", card.key},       {"stream", card.stream},     {"name", card.name},
        {"host", card.host},     {"group", card.group},       {"openable", card.openable},
        {"status", card.status}, {"label", card.label},       {"title", card.title},
        {"text", card.text},     {"action", card.action},     {"meta", card.meta},
        {"largeMeta", card.largeMeta}, {"largeMetaUnsized", card.largeMetaUnsized}, {"amtView", card.amtView}, {"pictureSize", card.pictureSize},
        {"note", card.note},     {"powerNote", card.powerNote}, {"ports", card.ports},
        {"server", card.server}, {"poweredOff", card.poweredOff},
    };
}

} // namespace

class TestWallCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The level of a card's state and its one-click fix go together; only this PC's own
    // machines get fixes, but "busy" gets one everywhere.
    void levels_data()
    {
        QTest::addColumn<core::Machine>("machine");
        QTest::addColumn<std::optional<core::Status>>("status");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("action");
        const auto some = [](core::Status status) { return std::optional<core::Status>(std::move(status)); };
        core::Status asks = state("auth");
        asks.asks_its_server = true;
        QTest::newRow("no status") << own() << std::optional<core::Status>() << 0 << "";
        QTest::newRow("busy on a server's wall") << served() << some(state("busy")) << 3 << "Show here";
        QTest::newRow("auth on a server's wall") << served() << some(state("auth")) << 0 << "";
        QTest::newRow("asks its server before auth") << own() << some(asks) << 4 << "Is it this server?";
        QTest::newRow("auth") << own() << some(state("auth")) << 1 << "Update login";
        QTest::newRow("another machine") << own() << some(state("error", "another_machine")) << 1 << "Update login";
        QTest::newRow("not through") << own("jetkvm") << some(state("error", "not_through")) << 3 << "Show here";
        QTest::newRow("certificate") << own() << some(state("error", "cert_mismatch")) << 2 << "Review certificate";
        QTest::newRow("plain failure") << own() << some(state("offline", "timeout")) << 0 << "";
        QTest::newRow("online") << own() << some(state("online")) << 0 << "";
    }
    void levels()
    {
        QFETCH(core::Machine, machine);
        QFETCH(std::optional<core::Status>, status);
        QFETCH(int, level);
        QFETCH(QString, action);
        const core::Status* given = status ? &*status : nullptr;
        QCOMPARE(statusLevel(machine, given), level);
        QCOMPARE(cardAction(machine, given), action);
        QCOMPARE(machineCard(machine, given, 0, false, {}).action, action);
    }

    void timesAgo_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "just now";
        QTest::newRow("9") << qint64(9) << "just now";
        QTest::newRow("10") << qint64(10) << "10 s ago";
        QTest::newRow("89") << qint64(89) << "89 s ago";
        QTest::newRow("90") << qint64(90) << "2 min ago";
        QTest::newRow("150 rounds half up") << qint64(150) << "3 min ago";
        QTest::newRow("5399") << qint64(5399) << "90 min ago";
        QTest::newRow("5400") << qint64(5400) << "2 h ago";
        QTest::newRow("129599") << qint64(129599) << "36 h ago";
        QTest::newRow("129600") << qint64(129600) << "2 d ago";
    }
    void timesAgo()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(timeAgoText(seconds), text);
    }

    void pictureAges_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("has");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59 << true << true << "still, 59 s ago";
        QTest::newRow("60 s") << 60 << true << true << "still, 1 min ago";
        QTest::newRow("90 s rounds up") << 90 << true << true << "still, 2 min ago";
        QTest::newRow("7200 s, no hours") << 7200 << true << true << "still, 120 min ago";
        QTest::newRow("negative counts as 0") << -3 << true << true << "still, 0 s ago";
        QTest::newRow("age not known") << 0 << false << true << "still";
        QTest::newRow("no still") << 30 << true << false << "";
    }
    void pictureAges()
    {
        QFETCH(int, age);
        QFETCH(bool, known);
        QFETCH(bool, has);
        QFETCH(QString, text);
        QCOMPARE(pictureAgeText({age, known, has}, QStringLiteral("still")), text);
    }

    void facts_data()
    {
        QTest::addColumn<core::Status>("status");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<QString>("meta");
        const core::KvmPort unnamed{{}, true};
        const core::KvmPort named{QStringLiteral("Backup"), true};
        core::Status sizedPort = ported(2, {unnamed, unnamed, unnamed});
        sizedPort.video.width = 1920;
        sizedPort.video.height = 1080;
        QTest::newRow("unnamed third port and size") << sizedPort << "Port 3 · 1920×1080" << "Port 3 · 1920×1080";
        QTest::newRow("named port") << ported(1, {unnamed, named}) << "Backup" << "Backup";
        QTest::newRow("no active port") << ported(-1, {unnamed, named}) << "" << "";
        QTest::newRow("size needs both") << sized(1920, 0) << "" << "";
        QTest::newRow("power on") << powered(true, {}) << "Power on" << "Power on";
        QTest::newRow("power off") << powered(false, false) << "Power off" << "Power off";
        QTest::newRow("off but a signal, nothing more") << powered(false, true) << "" << "";
        QTest::newRow("off but a signal, two ports") << powered(false, true, 2) << "Power unknown" << "Power unknown";
        QTest::newRow("off but a signal, a note") << powered(false, true, 0, "Wired wrong") << "Power unknown"
                                                  << "Power unknown";
        QTest::newRow("power not read") << powered({}, true) << "" << "";
        core::Status disabled = powered(true, {});
        disabled.atx.enabled = false;
        QTest::newRow("power control off") << disabled << "" << "";

        core::Status bot = state("online");
        bot.fingerbot = core::FingerbotFacts{15, true};
        QTest::newRow("fingerbot low") << bot << "Fingerbot battery low (15%)" << "Fingerbot battery low (15%)";
        bot.fingerbot = core::FingerbotFacts{std::nullopt, true};
        QTest::newRow("fingerbot low, battery not known") << bot << "Fingerbot" << "Fingerbot";

        core::Status usb = powered(true, {});
        usb.usb.keyboard = false;
        usb.health.temp = 41.5;
        QTest::newRow("usb and temperature") << usb << "Power on · USB not connected · 42°C"
                                             << "Power on · USB not connected · 42°C";

        core::Status server = sized(1024, 768, false);
        server.server = core::ServerFacts{};
        server.server->health = QStringLiteral("Warning");
        server.health.temp = 40;
        QTest::newRow("no pictures, sized, health") << server << "1024×768 · Warning · 40°C" << "1024×768 · Warning · 40°C";
        server.server->health = QStringLiteral("OK");
        QTest::newRow("no pictures, health OK") << server << "1024×768 · 40°C" << "1024×768 · 40°C";

        core::Status model = sized(0, 0, false);
        model.about.model = QStringLiteral("v4plus");
        model.health.temp = 40;
        QTest::newRow("no pictures, no size: the model") << model << "v4plus" << "v4plus";

        core::Status cd = sized(800, 600);
        cd.media = core::MountedMedia{};
        cd.media->drive = QStringLiteral("cd");
        cd.media->name = QStringLiteral("debian.iso");
        QTest::newRow("cd mounted") << cd << "800×600" << "800×600 · CD: debian.iso";
        core::Status flash = state("online");
        flash.media = core::MountedMedia{};
        flash.media->drive = QStringLiteral("usb");
        flash.media->name = QStringLiteral("boot.img");
        QTest::newRow("other drive, no facts") << flash << "" << "Media: boot.img";
    }
    void facts()
    {
        QFETCH(core::Status, status);
        QFETCH(QString, facts);
        QFETCH(QString, meta);
        QCOMPARE(factsLine(status), facts);
        QCOMPARE(metaLine(status), meta);
    }

    void pictureLines_data()
    {
        QTest::addColumn<core::Machine>("machine");
        QTest::addColumn<core::Status>("status");
        QTest::addColumn<StillInfo>("still");
        QTest::addColumn<QString>("onWall");
        QTest::addColumn<QString>("large");
        QTest::newRow("kvm with a still") << own() << state("online") << still(30) << "still, 30 s ago"
                                          << "still, 30 s ago";
        QTest::newRow("kvm without a still") << own() << state("online") << StillInfo{} << "" << "";
        QTest::newRow("no pictures wanted") << own("redfish") << state("online") << still(30) << "" << "";
        QTest::newRow("health only") << amt("health") << state("online") << still(30) << "Health only" << "Health only";
        QTest::newRow("stills with a still") << amt("stills") << state("online") << still(120) << "Stills, 2 min ago"
                                             << "Stills, 2 min ago";
        QTest::newRow("stills, none yet") << amt("stills") << state("online") << StillInfo{} << "Stills"
                                          << "Stills on the wall, live here";
        QTest::newRow("stills, no pictures") << amt("stills", false) << state("online") << StillInfo{} << "Stills"
                                             << "Stills";
        QTest::newRow("live with a still") << amt("live") << state("online") << still(5) << "Live KVM · still, 5 s ago"
                                           << "Live KVM · still, 5 s ago";
        QTest::newRow("the status's view wins") << amt("live") << withServer("OK", "health") << still(5)
                                                << "Health only" << "Health only";
        QTest::newRow("not a view word in the status") << amt("stills") << withServer("OK", "movie") << StillInfo{}
                                                       << "Stills" << "Stills on the wall, live here";
    }
    void pictureLines()
    {
        QFETCH(core::Machine, machine);
        QFETCH(core::Status, status);
        QFETCH(StillInfo, still);
        QFETCH(QString, onWall);
        QFETCH(QString, large);
        QCOMPARE(pictureLine(machine, &status, still, false), onWall);
        QCOMPARE(pictureLine(machine, &status, still, true), large);
    }

    void serverPanels_data()
    {
        QTest::addColumn<core::Status>("status");
        QTest::addColumn<QVariantMap>("panel");
        const auto reading = [](const char* label, const QString& value, const char* tone) {
            return QVariant(readingRow(label, value, tone));
        };
        const auto panel = [](QVariantList readings, const char* tone, const QString& hardware = {}) {
            return QVariantMap{{"power", "on"}, {"tone", tone}, {"locating", false}, {"readings", readings},
                               {"hardware", hardware}, {"why", ""}, {"setupLeft", ""}};
        };
        QTest::newRow("critical") << withServer("Critical")
                                  << panel({reading("Health", "Critical", "bad")}, "bad");
        QTest::newRow("not reported") << withServer("") << panel({reading("Health", "Not reported", "")}, "");
        QTest::newRow("unknown word") << withServer("Degraded") << panel({reading("Health", "Degraded", "")}, "");

        core::Status full = withServer("OK");
        full.health.temp = 55.4;
        full.server->fans = 4;
        full.server->fans_turning = 3;
        full.server->fans_failed = 1;
        full.server->processor = QStringLiteral("Xeon");
        full.server->processors = 2;
        full.server->memory_gib = 256;
        QTest::newRow("readings and hardware")
            << full
            << panel({reading("Health", "OK", "ok"), reading("Temp", "55 °C", ""),
                      reading("Fans · 1 not well", "3 running", "warn")},
                     "ok", "2 × Xeon · 256 GiB");

        core::Status single = withServer("Warning");
        single.server->fans = 2;
        single.server->fans_turning = 2;
        single.server->processor = QStringLiteral("Atom");
        single.server->processors = 1;
        single.server->memory_gib = 15.5;
        single.server->locator = true;
        single.server->no_screen = QStringLiteral("no licence");
        single.server->setup_note = QStringLiteral("Setup asked");
        single.atx.power = false;
        QVariantMap off = panel({reading("Health", "Warning", "warn"), reading("Fans", "2 running", "")}, "warn",
                                "Atom · 15.5 GiB");
        off["power"] = "off";
        off["locating"] = true;
        off["why"] = "Its screen is not shown: no licence";
        off["setupLeft"] = "Setup asked";
        QTest::newRow("off, locating, one processor") << single << off;
    }
    void serverPanels()
    {
        QFETCH(core::Status, status);
        QFETCH(QVariantMap, panel);
        QCOMPARE(serverPanel(status), panel);
    }

    // Whole cards: each row names only the fields it is about.
    void cards_data()
    {
        QTest::addColumn<core::Machine>("machine");
        QTest::addColumn<std::optional<core::Status>>("status");
        QTest::addColumn<uint>("stream");
        QTest::addColumn<bool>("came");
        QTest::addColumn<StillInfo>("still");
        QTest::addColumn<QVariantMap>("fields");
        const auto some = [](core::Status status) { return std::optional<core::Status>(std::move(status)); };
        const std::optional<core::Status> none;

        QTest::newRow("no status yet, a still")
            << own() << none << 7u << false << still(12)
            << QVariantMap{{"status", "connecting"}, {"label", "Connecting…"}, {"title", "Connecting…"},
                           {"action", ""}, {"meta", "still, 12 s ago"}, {"stream", 7u}, {"key", "m1"}};
        QTest::newRow("plain vnc") << own("vnc", true) << none << 0u << false << StillInfo{}
                                   << QVariantMap{{"host", "vnc://10.0.0.5:443"}};
        QTest::newRow("plain kvm") << own("kvmd", true) << none << 0u << false << StillInfo{}
                                   << QVariantMap{{"host", "http://10.0.0.5:443"}};
        QTest::newRow("encrypted kvm") << own("vnc", false) << none << 0u << false << StillInfo{}
                                       << QVariantMap{{"host", "10.0.0.5:443"}};
        QTest::newRow("a server's machine") << served("vnc") << none << 0u << false << StillInfo{}
                                            << QVariantMap{{"host", "10.0.0.5:443"}};
        QTest::newRow("no live, no stream") << own("redfish") << none << 7u << false << StillInfo{}
                                            << QVariantMap{{"stream", 0u}};

        core::Status online = sized(1920, 1080);
        online.atx.note.message = QStringLiteral("No ATX board");
        QTest::newRow("online")
            << own() << some(online) << 3u << true << StillInfo{}
            << QVariantMap{{"status", "online"}, {"label", "Online"}, {"title", ""}, {"text", ""},
                           {"pictureSize", QSize(1920, 1080)}, {"powerNote", "No ATX board"}, {"meta", "1920×1080"},
                           {"largeMeta", "1920×1080"}, {"largeMetaUnsized", ""}};
        // Beside the live picture the still is not shown: the header does not say its age.
        QTest::newRow("online, with a still")
            << own() << some(online) << 3u << true << StillInfo{8, true, true}
            << QVariantMap{{"meta", "1920×1080 \u00B7 still, 8 s ago"}, {"largeMeta", "1920×1080 \u00B7 still, 8 s ago"},
                           {"largeMetaUnsized", ""}};
        core::Status off = state("no_signal");
        off.picture = false;
        off.atx.note.message = QStringLiteral("No ATX board");
        QTest::newRow("powered off")
            << own() << some(off) << 0u << false << StillInfo{}
            << QVariantMap{{"label", "Powered off"}, {"title", "Powered off"}, {"powerNote", ""}, {"pictureSize", QSize()},
                           {"text", "The computer is off, asleep or not plugged into the KVM."}, {"poweredOff", true}};
        QTest::newRow("no signal, powered")
            << own() << some(state("no_signal")) << 0u << false << StillInfo{}
            << QVariantMap{{"label", "No signal"}, {"title", "No signal"}, {"poweredOff", false}};
        core::Status stopped = withServer("OK");
        stopped.state = QStringLiteral("no_signal");
        stopped.picture = false;
        stopped.atx.enabled = true;
        stopped.atx.power = false;
        QTest::newRow("a stopped guest says Off")
            << own("proxmox") << some(stopped) << 4u << false << StillInfo{}
            << QVariantMap{{"label", "Powered off"}, {"poweredOff", true}, {"stream", 0u},
                           {"server", serverPanel(stopped)}};
        // A machine shown as it was last seen says why and how long ago under any state,
        // beside its live picture or readout too.
        core::Status keptGuest = stopped;
        keptGuest.state = QStringLiteral("online");
        keptGuest.atx.power = true;
        keptGuest.kept = true;
        keptGuest.last_seen_ago = 40;
        keptGuest.error = {QStringLiteral("devozid:not_sent"), QStringLiteral("The host was busy.")};
        QTest::newRow("a guest shown as last seen")
            << own("proxmox") << some(keptGuest) << 4u << false << StillInfo{}
            << QVariantMap{{"status", "online"}, {"label", "Online"}, {"title", ""}, {"poweredOff", false},
                           {"text", "The host was busy. · last seen 40 s ago"}, {"server", serverPanel(keptGuest)}};
        core::Status keptLive = sized(1920, 1080);
        keptLive.kept = true;
        keptLive.last_seen_ago = 130;
        QTest::newRow("a live machine shown as last seen, no words")
            << own() << some(keptLive) << 3u << true << StillInfo{}
            << QVariantMap{{"status", "online"}, {"title", ""}, {"text", "Shown as it was last seen · last seen 2 min ago"}};
        core::Status keptOff = state("no_signal", "devozid:not_sent", "The host was busy.");
        keptOff.kept = true;
        keptOff.last_seen_ago = 5;
        QTest::newRow("no signal, shown as last seen")
            << own() << some(keptOff) << 0u << false << StillInfo{}
            << QVariantMap{{"title", "No signal"}, {"text", "The host was busy. · last seen just now"}};
        core::Status gone = state("offline");
        gone.last_seen_ago = 120;
        QTest::newRow("offline, last seen")
            << own() << some(gone) << 0u << false << StillInfo{}
            << QVariantMap{{"title", "Offline"}, {"text", "Device is unreachable · last seen 2 min ago"}};
        QTest::newRow("offline, a reason")
            << own() << some(state("offline", "timeout", "No answer")) << 0u << false << StillInfo{}
            << QVariantMap{{"text", "No answer"}};
        QTest::newRow("busy") << own() << some(state("busy")) << 0u << false << StillInfo{}
                              << QVariantMap{{"title", "In use elsewhere"}, {"action", "Show here"},
                                             {"text", "Someone has this JetKVM's own console open. It shows its "
                                                      "picture to one viewer at a time."}};
        QTest::newRow("unknown state") << own() << some(state("weird", "x", "Odd")) << 0u << false << StillInfo{}
                                       << QVariantMap{{"title", "Problem"}, {"label", "Problem"}, {"text", "Odd"}};
        QTest::newRow("video not through")
            << own("jetkvm") << some(state("error", "not_through", "ICE failed")) << 0u << false << StillInfo{}
            << QVariantMap{{"title", "No video from here"}, {"action", "Show here"},
                           {"text", "The JetKVM answers, but its video does not come through to this PC. Show here "
                                    "tries again."}};
        QTest::newRow("not through on a server's wall")
            << served("jetkvm") << some(state("error", "not_through", "ICE failed")) << 0u << false << StillInfo{}
            << QVariantMap{{"title", "Problem"}, {"text", "ICE failed"}, {"action", ""}};

        const core::KvmPort empty{{}, false};
        QTest::newRow("switch ports")
            << own() << some(ported(1, {empty, {QStringLiteral("Web"), true}, {}})) << 0u << false << StillInfo{}
            << QVariantMap{{"ports",
                            QVariantList{
                                QVariantMap{{"label", "1"}, {"hint", "Port 1 of Rack: nothing connected"},
                                            {"shown", false}, {"empty", true}},
                                QVariantMap{{"label", "2"}, {"hint", "Web of Rack: on screen now"}, {"shown", true},
                                            {"empty", false}},
                                QVariantMap{{"label", "3"}, {"hint", "Port 3 of Rack: not on screen"},
                                            {"shown", false}, {"empty", false}},
                            }}};

        core::Status server = withServer("OK");
        server.screen = true;
        QTest::newRow("server, picture came")
            << served("redfish") << some(server) << 9u << true << StillInfo{}
            << QVariantMap{{"stream", 9u}, {"server", QVariantMap()}, {"title", ""}, {"ports", QVariantList()}};
        QTest::newRow("server, picture not yet")
            << served("redfish") << some(server) << 9u << false << StillInfo{}
            << QVariantMap{{"stream", 0u}, {"server", serverPanel(server)}};
        QTest::newRow("server offline shows its panel")
            << served("redfish") << some(withServer("Critical")) << 9u << true << StillInfo{}
            << QVariantMap{{"stream", 0u}, {"server", serverPanel(withServer("Critical"))}};
        QTest::newRow("amt health only")
            << amt("health") << some(withServer("OK")) << 9u << true << StillInfo{}
            << QVariantMap{{"amtView", "health"}, {"stream", 0u}, {"meta", "Health only"}};
    }
    void cards()
    {
        QFETCH(core::Machine, machine);
        QFETCH(std::optional<core::Status>, status);
        QFETCH(uint, stream);
        QFETCH(bool, came);
        QFETCH(StillInfo, still);
        QFETCH(QVariantMap, fields);
        const QVariantMap card = fieldsOf(machineCard(machine, status ? &*status : nullptr, stream, came, still));
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QVERIFY2(card.value(it.key()) == it.value(),
                     qPrintable(it.key() + ": " + QDebug::toString(card.value(it.key()))));
    }

    // Nothing tells when a JetKVM's other holder lets it go: its card says since when it is held,
    // that it may have been let go since, and how to take it back.
    void heldElsewhereSince_data()
    {
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<QString>("title");
        const QDate today = QDate::currentDate();
        QTest::newRow("today") << QDateTime(today, QTime(14, 2)) << "In use elsewhere since 14:02";
        QTest::newRow("an earlier day") << QDateTime(today.addDays(-1), QTime(9, 5))
                                        << "In use elsewhere since " + today.addDays(-1).toString("dd/MM/yyyy") + " 09:05";
    }

    void heldElsewhereSince()
    {
        QFETCH(QDateTime, since);
        QFETCH(QString, title);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        core::Status held = state("busy", "in_use", "Someone is using it");
        held.held_since = since.toSecsSinceEpoch();
        const WallCard card = machineCard(own("jetkvm"), &held, 0, false, StillInfo{});
        QLocale::setDefault(before);
        QCOMPARE(card.title, title);
        QCOMPARE(card.text, QStringLiteral("Someone took this JetKVM's own console \u00B7 it may have been let go "
                                           "since. It shows its picture to one viewer at a time: Show here takes it "
                                           "back."));
        QCOMPARE(card.label, QStringLiteral("In use elsewhere"));
        QCOMPARE(card.action, QStringLiteral("Show here"));
    }

    void reboots_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("text");
        QTest::newRow("past its time, still online") << "online" << false << qint64(2001) << false << false << "";
        QTest::newRow("online right after the ask") << "online" << false << qint64(1000) << false << true << "";
        QTest::newRow("back online after the overlay") << "online" << true << qint64(1000) << false << false << "";
        QTest::newRow("gone, live") << "offline" << false << qint64(1000) << false << true << "Back in about a minute.";
        QTest::newRow("gone, no live") << "no_signal" << true << qint64(2000) << true << true
                                       << "Back in a minute or two.";
    }
    void reboots()
    {
        QFETCH(QString, status);
        QFETCH(bool, shown);
        QFETCH(qint64, now);
        QFETCH(bool, slow);
        QFETCH(bool, kept);
        QFETCH(QString, text);
        WallCard card;
        card.status = status;
        card.stream = 4;
        card.action = QStringLiteral("Show here");
        card.ports = {QVariantMap{}};
        card.server = {{"power", "on"}};
        Rebooting note{2000, shown};
        const WallCard before = card;
        QCOMPARE(rebootOverlay(card, note, now, slow), kept);
        if (text.isEmpty()) {
            QCOMPARE(card, before);
            return;
        }
        QVERIFY(note.shown);
        QCOMPARE(card.status, "connecting");
        QCOMPARE(card.label, "Rebooting…");
        QCOMPARE(card.title, "Rebooting…");
        QCOMPARE(card.text, text);
        QCOMPARE(card.stream, 0u);
        QVERIFY(card.action.isEmpty() && card.ports.isEmpty() && card.server.isEmpty());
    }

    // A card whose console says the live stream stopped is as old as the older of the live's
    // picture and its own still of it (the last key picture a JetKVM kept, say), never younger.
    void notLiveAges_data()
    {
        QTest::addColumn<std::uint32_t>("stream");
        QTest::addColumn<qint64>("liveAgeMs");
        QTest::addColumn<int>("stillAge"); // -1: no age known
        QTest::addColumn<int>("says");
        QTest::newRow("live") << 4u << qint64(-1) << 30 << -1;
        QTest::newRow("stopped, the still's age not known") << 4u << qint64(5900) << -1 << 5;
        QTest::newRow("stopped, the still older") << 4u << qint64(5900) << 7 << 7;
        QTest::newRow("stopped, the still said younger") << 4u << qint64(5900) << 2 << 5;
        QTest::newRow("no picture on the card") << 0u << qint64(5900) << 7 << -1;
    }
    void notLiveAges()
    {
        QFETCH(std::uint32_t, stream);
        QFETCH(qint64, liveAgeMs);
        QFETCH(int, stillAge);
        QFETCH(int, says);
        WallCard card;
        card.stream = stream;
        card.notLive = 3;
        notLiveOverlay(card, liveAgeMs, StillInfo{std::max(stillAge, 0), stillAge >= 0, true});
        QCOMPARE(card.notLive, says);
    }

    void smallWords()
    {
        QCOMPARE(pictureModeText("health"), "Health only");
        QCOMPARE(pictureModeText("live"), "Live KVM");
        QCOMPARE(pictureModeText("anything"), "Stills");
        QCOMPARE(streamKindOf(own("jetkvm")), 2);
        QCOMPARE(streamKindOf(served("jetkvm")), 1);
        QCOMPARE(streamKindOf(own("kvmd")), 1);
    }
};

QTEST_GUILESS_MAIN(TestWallCard)
#include "tst_wall_card.moc"
