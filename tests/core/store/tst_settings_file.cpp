// test-needs: user
#include "core/records/own_actions.h"
#include "core/rules/certificate_text.h"
#include "core/store/settings_file.h"
#include "core/store/settings_values.h"
#include "support/settings_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace zorv::core;
using Expect = std::function<void(SettingsValues&)>;
Q_DECLARE_METATYPE(Expect)

class SettingsFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path;

    std::optional<SettingsValues> readBytes(const QByteArray& text, bool& kvmsWhole)
    {
        fixture::writeFile(path, text);
        return readSettingsFile(path, 1, 0, kvmsWhole);
    }

    std::optional<SettingsValues> readObject(const QJsonObject& object, bool& kvmsWhole)
    {
        return readBytes(QJsonDocument(object).toJson(), kvmsWhole);
    }

    // The file written for a record, read back.
    SettingsValues roundTrip(const SettingsValues& values, bool& kvmsWhole)
    {
        const std::optional<SettingsValues> read = readObject(settingsObject(values), kvmsWhole);
        return read ? *read : SettingsValues();
    }

    QJsonObject kvmsObject(const QJsonArray& kvms) { return QJsonObject{{"kvms", kvms}}; }

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationVersion("0.2.0"); }
    void init() { path = dir.filePath("settings.json"); QFile::remove(path); }

    void noFileGivesTheDefaults()
    {
        bool whole = false;
        const auto read = readSettingsFile(dir.filePath("none.json"), 40, 50, whole);
        QVERIFY(read);
        QVERIFY(whole);
        QCOMPARE(*read, SettingsValues());
        QCOMPARE(read->release_key, "right-ctrl");
        QCOMPARE(read->hardware_decoding, "automatic");
        QCOMPARE(read->graphics_card, "most-powerful");
        QVERIFY(read->tell_news && read->check_updates && !read->stay_in_tray);
        QVERIFY(read->theme.isEmpty() && read->settings_section.isEmpty());

        QDir(dir.path()).mkdir("folder.json");
        whole = false;
        QCOMPARE(readSettingsFile(dir.filePath("folder.json"), 1, 0, whole), SettingsValues());
        QVERIFY(whole);
    }

    void notAnObjectIsNotRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("settings");
        QTest::newRow("cut short") << QByteArray(R"({"server": "a")");
    }
    void notAnObjectIsNotRead()
    {
        QFETCH(QByteArray, text);
        bool whole = true;
        QVERIFY(!readBytes(text, whole));
    }

    void sizeLimitIs64MiB()
    {
        const qint64 limit = 64 * 1024 * 1024;
        QByteArray text = R"({"server": "big")";
        text += QByteArray(limit - text.size() - 1, ' ') + "}";
        QCOMPARE(text.size(), limit);
        bool whole = false;
        const auto exact = readBytes(text, whole);
        QVERIFY(exact);
        QCOMPARE(exact->server, "big");
        text.clear();
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(" "), 1);
        file.close();
        QVERIFY(!readSettingsFile(path, 1, 0, whole));
    }

    void aFileHeldElsewhereIsTriedAgain()
    {
        fixture::writeFile(path, "{}");
        QFile::setPermissions(path, QFileDevice::Permissions());
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("permissions do not keep this user out");
        bool whole = true;
        QVERIFY(!readSettingsFile(path, 3, 0, whole));
    }

    void aFullRecordIsWrittenAndReadBackUnchanged()
    {
        const SettingsValues values = fixture::fullValues();
        bool whole = true;
        QCOMPARE(roundTrip(values, whole), values);
        QVERIFY(!whole); // the entry kept as written
    }

    void membersAreWrittenSorted()
    {
        const QByteArray text = QJsonDocument(settingsObject(fixture::fullValues())).toJson();
        const QStringList order{"actions", "certificates", "check_updates", "favorites",
                                "graphics_card", "hardware_decoding", "kvms", "last_update_check",
                                "own_wall", "picture_every_ms", "picture_scales", "reached_encrypted",
                                "recent_machines", "release_key", "server", "servers",
                                "settings_section", "stay_in_tray", "tell_news", "theme", "windows",
                                "workspaces", "written_by"};
        qsizetype at = 0;
        for (const QString& member : order) {
            const qsizetype found = text.indexOf(QByteArray("\n    \"" + member.toUtf8() + "\":"));
            QVERIFY2(found > at, qPrintable(member));
            at = found;
        }
        QCOMPARE(settingsObject(fixture::fullValues()).size(), order.size());
        QVERIFY(text.contains("\n    \"last_update_check\": \"2026-05-01T10:20:30Z\""));
    }

    void writtenByFollowsTheVersionRule()
    {
        QCOMPARE(settingsObject(SettingsValues()).value("written_by").toString(), "0.2.0");
        QCoreApplication::setApplicationVersion("dev build");
        const QJsonObject object = settingsObject(SettingsValues());
        QCoreApplication::setApplicationVersion("0.2.0");
        QVERIFY(!object.contains("written_by"));
    }

    // One member of a full record replaced: that field takes what the rule gives, and every
    // other field stays as written.
    void eachMemberOnItsOwn_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value"); // undefined: the member is left out
        QTest::addColumn<Expect>("expect");

        const auto pace = [](int ms) { return Expect([ms](SettingsValues& v) { v.picture_every_ms = ms; }); };
        QTest::newRow("pace 99") << "picture_every_ms" << QJsonValue(99) << pace(0);
        QTest::newRow("pace 600001") << "picture_every_ms" << QJsonValue(600001) << pace(0);
        QTest::newRow("pace 250.5") << "picture_every_ms" << QJsonValue(250.5) << pace(0);
        QTest::newRow("pace as text") << "picture_every_ms" << QJsonValue("500") << pace(0);
        QTest::newRow("pace 100") << "picture_every_ms" << QJsonValue(100) << pace(100);
        QTest::newRow("pace 600000") << "picture_every_ms" << QJsonValue(600000) << pace(600000);

        QTest::newRow("tell_news a string") << "tell_news" << QJsonValue("no")
                                            << Expect([](SettingsValues& v) { v.tell_news = true; });
        QTest::newRow("stay_in_tray a number") << "stay_in_tray" << QJsonValue(1)
                                               << Expect([](SettingsValues& v) { v.stay_in_tray = false; });
        QTest::newRow("check_updates missing") << "check_updates" << QJsonValue(QJsonValue::Undefined)
                                               << Expect([](SettingsValues& v) { v.check_updates = true; });
        QTest::newRow("own_wall null") << "own_wall" << QJsonValue(QJsonValue::Null)
                                       << Expect([](SettingsValues& v) { v.own_wall = false; });

        QTest::newRow("release key in other case") << "release_key" << QJsonValue("F12")
            << Expect([](SettingsValues& v) { v.release_key = "right-ctrl"; });
        QTest::newRow("release key scroll-lock") << "release_key" << QJsonValue("scroll-lock")
            << Expect([](SettingsValues& v) { v.release_key = "scroll-lock"; });
        QTest::newRow("decoding Off") << "hardware_decoding" << QJsonValue("Off")
            << Expect([](SettingsValues& v) { v.hardware_decoding = "automatic"; });
        QTest::newRow("graphics card Windows") << "graphics_card" << QJsonValue("Windows")
            << Expect([](SettingsValues& v) { v.graphics_card = "most-powerful"; });
        QTest::newRow("graphics card windows") << "graphics_card" << QJsonValue("windows")
            << Expect([](SettingsValues& v) { v.graphics_card = "windows"; });
        QTest::newRow("section About") << "settings_section" << QJsonValue("About")
            << Expect([](SettingsValues& v) { v.settings_section.clear(); });
        QTest::newRow("section about") << "settings_section" << QJsonValue("about")
            << Expect([](SettingsValues& v) { v.settings_section = "about"; });
        QTest::newRow("theme blue") << "theme" << QJsonValue("blue")
            << Expect([](SettingsValues& v) { v.theme.clear(); });
        QTest::newRow("theme system") << "theme" << QJsonValue("system")
            << Expect([](SettingsValues& v) { v.theme = "system"; });

        QTest::newRow("server of 2048") << "server" << QJsonValue(QString(2048, 'a'))
            << Expect([](SettingsValues& v) { v.server = QString(2048, 'a'); });
        QTest::newRow("server of 2049") << "server" << QJsonValue(QString(2049, 'a'))
            << Expect([](SettingsValues& v) { v.server.clear(); });
        QTest::newRow("servers twice, with and without /") << "servers"
            << QJsonValue(QJsonArray{"https://z.example", 7, "https://z.example/", "ftp://z.example"})
            << Expect([](SettingsValues& v) { v.servers = {"https://z.example/"}; });
        QJsonArray servers;
        for (int i = 0; i < 33; ++i)
            servers.append(QStringLiteral("https://s%1.example").arg(i));
        QTest::newRow("33 servers") << "servers" << QJsonValue(servers) << Expect([](SettingsValues& v) {
            v.servers.clear();
            for (int i = 0; i < 32; ++i)
                v.servers.append(QStringLiteral("https://s%1.example/").arg(i));
        });
        QTest::newRow("servers an object") << "servers" << QJsonValue(QJsonObject())
            << Expect([](SettingsValues& v) { v.servers.clear(); });

        QTest::newRow("reached encrypted") << "reached_encrypted"
            << QJsonValue(QJsonArray{"", QString(301, 'a'), "https://k", "https://k", 3})
            << Expect([](SettingsValues& v) { v.reached_encrypted = {"https://k", "https://k"}; });

        const QString upper = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
        QTest::newRow("certificates") << "certificates"
            << QJsonValue(QJsonObject{{"a.example", upper},
                                      {"b.example", upper.left(63)},
                                      {"c.example", QString(upper + "0")},
                                      {"d.example", QString(upper.left(63) + "g")},
                                      {QString(301, 'e'), upper},
                                      {"f.example", 5}})
            << Expect([upper](SettingsValues& v) {
                   v.certificates = {{"a.example", QByteArray::fromHex(upper.toLatin1())}};
               });

        QTest::newRow("last check not a time") << "last_update_check" << QJsonValue("yesterday")
            << Expect([](SettingsValues& v) { v.last_update_check = QDateTime(); });
        QTest::newRow("last check with an offset") << "last_update_check"
            << QJsonValue("2026-05-01T12:20:30+02:00")
            << Expect([](SettingsValues& v) { v.last_update_check = QDateTime(QDate(2026, 5, 1), QTime(10, 20, 30), Qt::UTC); });

        QJsonArray windows;
        for (int i = 0; i < 10; ++i)
            windows.append(QJsonObject{{"columns", i % 7}});
        QTest::newRow("ten windows") << "windows" << QJsonValue(windows) << Expect([](SettingsValues& v) {
            v.windows.clear();
            for (int i = 0; i < 8; ++i) {
                WallWindow window;
                window.columns = i % 7;
                v.windows.append(window);
            }
        });
        QTest::newRow("windows a string") << "windows" << QJsonValue("x")
            << Expect([](SettingsValues& v) { v.windows.clear(); });
        QTest::newRow("favorites bad and repeated") << "favorites"
            << QJsonValue(QJsonArray{QJsonObject{{"scope", "PC"}, {"machine", "a"}},
                                     QJsonObject{{"scope", "pc"}, {"machine", "a"}},
                                     QJsonObject{{"scope", "pc"}, {"machine", "a"}}})
            << Expect([](SettingsValues& v) { v.favorites = {{"pc", "a"}}; });
        QTest::newRow("workspaces a number") << "workspaces" << QJsonValue(4)
            << Expect([](SettingsValues& v) { v.workspaces.clear(); });
        QTest::newRow("unknown member") << "colour" << QJsonValue("red") << Expect([](SettingsValues&) {});
    }
    void eachMemberOnItsOwn()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Expect, expect);
        const SettingsValues full = fixture::fullValues();
        QJsonObject object = settingsObject(full);
        if (value.isUndefined())
            object.remove(member);
        else
            object.insert(member, value);
        bool whole = true;
        const auto read = readObject(object, whole);
        QVERIFY(read);
        SettingsValues expected = full;
        expect(expected);
        QCOMPARE(*read, expected);
        QVERIFY(!settingsObject(*read).contains("colour"));
    }

    void choicesOutsideTheirWordsAreWrittenAsDefaults()
    {
        SettingsValues values;
        values.theme = "blue";
        values.release_key = "F12";
        values.hardware_decoding = "gpu";
        values.graphics_card = "Windows";
        values.settings_section = "nowhere";
        const QJsonObject object = settingsObject(values);
        QCOMPARE(object.value("theme").toString(), "blue");
        QCOMPARE(object.value("release_key").toString(), "right-ctrl");
        QCOMPARE(object.value("hardware_decoding").toString(), "automatic");
        QCOMPARE(object.value("graphics_card").toString(), "most-powerful");
        QCOMPARE(object.value("settings_section").toString(), "");
        QCOMPARE(object.value("last_update_check").toString(), "");
        QCOMPARE(object.value("picture_every_ms").toInt(-1), 0);
    }

    void kvmsWholeness_data()
    {
        QTest::addColumn<QJsonValue>("kvms"); // undefined: no member
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("whole");

        const QJsonObject good = kvmToJson(fixture::kvm("0000000a", "kvmd", "https://10.0.0.5"));
        const QJsonObject same = kvmToJson(fixture::kvm("0000000a", "vnc", "vnc://10.0.0.7"));
        const QJsonObject other = kvmToJson(fixture::kvm("0000000b", "kvmd", "https://10.0.0.6"));
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0 << 0 << true;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0 << 0 << false;
        QTest::newRow("object") << QJsonValue(QJsonObject()) << 0 << 0 << false;
        QTest::newRow("all read") << QJsonValue(QJsonArray{good, other}) << 2 << 0 << true;
        QTest::newRow("same id twice") << QJsonValue(QJsonArray{good, same}) << 1 << 0 << false;
        QTest::newRow("one dropped") << QJsonValue(QJsonArray{good, QJsonObject{{"id", "BAD"}}}) << 1 << 0 << false;
        QTest::newRow("one kept") << QJsonValue(QJsonArray{fixture::futureKvm("0000000f"), good}) << 1 << 1 << false;
        QTest::newRow("kept with a record's id") << QJsonValue(QJsonArray{good, fixture::futureKvm("0000000a")})
                                                 << 1 << 0 << false;
        QJsonArray many;
        for (const OwnKvm& kvm : fixture::manyKvms(2001))
            many.append(kvmToJson(kvm));
        QTest::newRow("2001 entries") << QJsonValue(many) << 2000 << 0 << false;
        many.removeLast();
        QTest::newRow("2000 entries") << QJsonValue(many) << 2000 << 0 << true;
    }
    void kvmsWholeness()
    {
        QFETCH(QJsonValue, kvms);
        QFETCH(int, records);
        QFETCH(int, kept);
        QFETCH(bool, whole);
        QJsonObject object;
        if (!kvms.isUndefined())
            object.insert("kvms", kvms);
        bool kvmsWhole = !whole;
        const auto read = readObject(object, kvmsWhole);
        QVERIFY(read);
        QCOMPARE(read->kvms.size(), records);
        QCOMPARE(read->kept_kvms.size(), kept);
        QCOMPARE(kvmsWhole, whole);
        if (QTest::currentDataTag() == QByteArray("same id twice"))
            QCOMPARE(read->kvms.first().kind, "kvmd");
    }

    void keptEntriesAreWrittenBackUnchangedAfterTheRecords()
    {
        const QJsonObject future = fixture::futureKvm("0000000f");
        const QJsonObject good = kvmToJson(fixture::kvm("0000000a", "kvmd", "https://10.0.0.5"));
        bool whole = true;
        const auto read = readObject(kvmsObject({future, good}), whole);
        QVERIFY(read);
        QVERIFY(!whole);
        const QJsonArray written = settingsObject(*read).value("kvms").toArray();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written[0].toObject().value("id").toString(), "0000000a");
        QCOMPARE(written[1].toObject(), future);
    }

    void keptEntriesLeaveRoomForNoMoreThan2000()
    {
        SettingsValues values;
        for (int i = 0; i < 1999; ++i)
            values.kept_kvms.append(fixture::futureKvm(QStringLiteral("%1").arg(0x10000 + i, 8, 16, QChar('0'))));
        values.kvms = fixture::manyKvms(3);
        QCOMPARE(kvmsLeftOut(values), 2);
        const QJsonArray written = settingsObject(values).value("kvms").toArray();
        QCOMPARE(written.size(), 2000);
        QCOMPARE(written[0].toObject().value("id").toString(), "00000000");
        values.kvms.resize(1);
        QCOMPARE(kvmsLeftOut(values), 0);
    }

    // The notes of a "kvms" entry: each kept only while it fits its record.
    void kvmNotes_data()
    {
        QTest::addColumn<QJsonArray>("kvms");
        QTest::addColumn<Expect>("expect");

        OwnKvm pinned = fixture::kvm("0000000a", "kvmd", "https://10.0.0.5");
        pinned.known_by_certificate = true;
        pinned.certificate = fixture::digestOf(fixture::kvmCertificate);
        const QString pem = QString::fromLatin1(fixture::kvmCertificate);
        const auto withNote = [](const OwnKvm& kvm, const char* note, const QJsonValue& value) {
            QJsonObject entry = kvmToJson(kvm);
            entry.insert(note, value);
            return entry;
        };
        const auto pinnedOnly = [pinned](SettingsValues& v) { v.kvms = {pinned}; };
        QTest::newRow("certificate of the pin")
            << QJsonArray{withNote(pinned, "certificate_pem", pem)} << Expect([=](SettingsValues& v) {
                   pinnedOnly(v);
                   v.certificate_pems = {{"0000000a", exchange::certificateFromPem(pem)->first}};
               });
        QTest::newRow("certificate of another pin")
            << QJsonArray{withNote(pinned, "certificate_pem", QString::fromLatin1(fixture::otherCertificate))}
            << Expect(pinnedOnly);
        OwnKvm clear = pinned;
        clear.address = "http://10.0.0.5";
        QTest::newRow("certificate on http") << QJsonArray{withNote(clear, "certificate_pem", pem)}
                                             << Expect([clear](SettingsValues& v) { v.kvms = {clear}; });
        QTest::newRow("secret kept only when true")
            << QJsonArray{withNote(pinned, "secret_kept", "true")} << Expect(pinnedOnly);
        QTest::newRow("followed in another case")
            << QJsonArray{withNote(pinned, "followed_onto_https", "HTTPS://10.0.0.5")} << Expect(pinnedOnly);
        QTest::newRow("followed onto its address")
            << QJsonArray{withNote(pinned, "followed_onto_https", "https://10.0.0.5")}
            << Expect([=](SettingsValues& v) {
                   pinnedOnly(v);
                   v.followed_onto_https = {{"0000000a", "https://10.0.0.5"}};
               });

        const OwnKvm plain = fixture::kvm("0000000b", "jetkvm", "http://10.0.0.6");
        const OwnKvm twin = fixture::kvm("0000000c", "jetkvm", "https://10.0.0.6");
        const auto both = [=](SettingsValues& v) { v.kvms = {plain, twin}; };
        QTest::newRow("held for its twin")
            << QJsonArray{withNote(plain, "held_for_twin", "0000000c"), kvmToJson(twin)}
            << Expect([=](SettingsValues& v) { both(v); v.held_for_twin = {{"0000000b", "0000000c"}}; });
        QTest::newRow("held for itself")
            << QJsonArray{withNote(plain, "held_for_twin", "0000000b"), kvmToJson(twin)} << Expect(both);
        QTest::newRow("held for no record")
            << QJsonArray{withNote(plain, "held_for_twin", "0000000f"), kvmToJson(twin),
                          fixture::futureKvm("0000000f")}
            << Expect([=](SettingsValues& v) { both(v); v.kept_kvms = {fixture::futureKvm("0000000f")}; });
        QTest::newRow("held on https")
            << QJsonArray{kvmToJson(plain), withNote(twin, "held_for_twin", "0000000b")} << Expect(both);
    }
    void kvmNotes()
    {
        QFETCH(QJsonArray, kvms);
        QFETCH(Expect, expect);
        bool whole = true;
        const auto read = readObject(kvmsObject(kvms), whole);
        QVERIFY(read);
        SettingsValues expected;
        expect(expected);
        QCOMPARE(*read, expected);
        QCOMPARE(roundTrip(*read, whole), expected);
    }

    void aNoteForARecordNotWrittenIsLeftOut()
    {
        SettingsValues values;
        values.kvms = {fixture::kvm("0000000b", "jetkvm", "http://10.0.0.6"),
                       fixture::kvm("0000000c", "jetkvm", "https://10.0.0.6")};
        values.held_for_twin = {{"0000000b", "0000000c"}};
        values.followed_onto_https = {{"0000000b", "https://10.0.0.99"}};
        for (int i = 0; i < 1999; ++i)
            values.kept_kvms.append(fixture::futureKvm(QStringLiteral("%1").arg(0x10000 + i, 8, 16, QChar('0'))));
        const QJsonObject first = settingsObject(values).value("kvms").toArray().first().toObject();
        QCOMPARE(first.value("id").toString(), "0000000b");
        QVERIFY(!first.contains("held_for_twin"));
        QVERIFY(!first.contains("followed_onto_https"));
        QCOMPARE(first.value("secret_kept"), QJsonValue(false));
    }

    void actionEntries_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("taken");

        const QJsonObject keys{{"id", "0a0b0c0d"}, {"name", "Reboot"}, {"kind", "keys"},
                               {"keys", "ControlLeft,AltLeft,Delete"}, {"enter", false},
                               {"danger", true}, {"changed", 3}, {"writing", ""}};
        const QJsonObject text{{"id", "1a2b3c4d"}, {"name", "Hello"}, {"kind", "text"}, {"keys", ""},
                               {"enter", true}, {"danger", false}, {"changed", 1000000000},
                               {"writing", "b:0123456789abcdef"}};
        const auto with = [](QJsonObject entry, const char* key, const QJsonValue& value) {
            entry.insert(key, value);
            return entry;
        };
        QTest::newRow("keys") << keys << true;
        QTest::newRow("text") << text << true;
        QTest::newRow("changed 1.5") << with(keys, "changed", 1.5) << false;
        QTest::newRow("changed -1") << with(keys, "changed", -1) << false;
        QTest::newRow("changed above the limit") << with(text, "changed", 1000000001) << false;
        QTest::newRow("enter a string") << with(keys, "enter", "false") << false;
        QTest::newRow("danger missing") << with(keys, "danger", QJsonValue::Undefined) << false;
        QTest::newRow("kind Keys") << with(keys, "kind", "Keys") << false;
        QTest::newRow("id upper case") << with(keys, "id", "0A0B0C0D") << false;
        QTest::newRow("id of 7") << with(keys, "id", "0a0b0c0") << false;
        QTest::newRow("name with leading space") << with(keys, "name", " Reboot") << false;
        QTest::newRow("name empty") << with(keys, "name", "") << false;
        QTest::newRow("name of 61") << with(keys, "name", QString(61, 'n')) << false;
        QTest::newRow("name of 60") << with(keys, "name", QString(60, 'n')) << true;
        QTest::newRow("name with a line break") << with(keys, "name", "Re\nboot") << false;
        QTest::newRow("text with keys") << with(text, "keys", "Enter") << false;
        QTest::newRow("keys Power") << with(keys, "keys", "ControlLeft,Power") << false;
        QTest::newRow("keys lower case") << with(keys, "keys", "enter") << false;
        QTest::newRow("nine keys") << with(keys, "keys", "Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh,Ii") << false;
        QTest::newRow("keys with enter") << with(keys, "enter", true) << false;
        QTest::newRow("not an object") << QJsonObject() << false;
    }
    void actionEntries()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, taken);
        const auto action = actionFromJson(entry);
        QCOMPARE(bool(action), taken);
        if (action) {
            QCOMPARE(actionToJson(*action), entry);
            QCOMPARE(actionFromJson(actionToJson(*action)), action);
        }
    }

    void aMalformedTextKeyIsReadAsNone()
    {
        const QJsonObject entry{{"id", "1a2b3c4d"}, {"name", "Hello"}, {"kind", "text"}, {"keys", ""},
                                {"enter", false}, {"danger", false}, {"changed", 0},
                                {"writing", "c:0123456789abcdef"}};
        const auto action = actionFromJson(entry);
        QVERIFY(action);
        QVERIFY(action->textKey.isEmpty());
        QJsonObject keys = entry;
        keys.insert("kind", "keys");
        keys.insert("keys", "Enter");
        keys.insert("writing", "a:0123456789abcdef");
        const auto keysAction = actionFromJson(keys);
        QVERIFY(keysAction);
        QVERIFY(keysAction->textKey.isEmpty());
        QVERIFY(OwnActions::isTextKey("a:0123456789abcdef"));
        QVERIFY(!OwnActions::isTextKey("a:0123456789ABCDEF"));
    }

    void actionsList()
    {
        QJsonArray actions;
        for (int i = 0; i < 501; ++i)
            actions.append(actionToJson(OwnAction{QStringLiteral("%1").arg(i, 8, 16, QChar('0')),
                                                  "Do", ActionKind::Keys, "Enter", false, false, 0, ""}));
        actions.insert(1, actions[0]); // the same id again: the first stays
        bool whole = true;
        const auto read = readObject(QJsonObject{{"actions", actions}}, whole);
        QVERIFY(read);
        QCOMPARE(read->actions.size(), 499); // of the first 500 elements, one repeats an id
        QCOMPARE(read->actions[1].id, "00000001");
        SettingsValues more = *read;
        more.actions += more.actions.mid(0, 10);
        QCOMPARE(settingsObject(more).value("actions").toArray().size(), 500);
    }

    void keyAndTextRules()
    {
        QVERIFY(isValidKeysAction("ControlLeft,AltLeft,Delete"));
        QVERIFY(isValidKeysAction("Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh"));
        QVERIFY(!isValidKeysAction("Power"));
        QVERIFY(isValidKeysAction("PowerOff"));
        QVERIFY(!isValidKeysAction("A"));
        QVERIFY(!isValidKeysAction("Abcdefghijklmnopq"));
        QVERIFY(isTypableText(QString(2000, 'x')));
        QVERIFY(!isTypableText(QString(2001, 'x')));
        QVERIFY(!isTypableText(""));
        QString astral;
        for (int i = 0; i < 2000; ++i)
            astral += QString::fromUcs4(U"\U0001F600", 1);
        QVERIFY(isTypableText(astral));
        QVERIFY(!isTypableText(astral + "x"));
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settings_file.moc"
