// The readers of a Zorv server's answers and the rules on its address, against answers good,
// malformed, oversize and hostile.
#include "core/server/action_answers.h"
#include "core/server/history_answers.h"
#include "core/server/live_messages.h"
#include "core/server/server_address.h"
#include "core/server/server_answers.h"
#include "core/server/session_answers.h"
#include "core/server/wall_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace zorv::core;

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray wallWith(int count, const QJsonObject& extra = {})
{
    QJsonArray devices;
    for (int i = 0; i < count; ++i)
        devices.append(QJsonObject{{"id", QStringLiteral("m%1").arg(i)}});
    QJsonObject wall = extra;
    wall.insert("devices", devices);
    return json(wall);
}

QString codeOf(const base::Error& error)
{
    return error.codeText();
}

} // namespace

class ServerReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressRules()
    {
        const QUrl https(QStringLiteral("https://zorv.lan:8787/"));
        QCOMPARE(serverAddressText(https), QStringLiteral("https://zorv.lan:8787"));
        QCOMPARE(serverAddressText(QUrl(QStringLiteral("http://10.0.0.1:8787/"))), QStringLiteral("10.0.0.1:8787"));
        QVERIFY(sameServer(QUrl(QStringLiteral("https://Zorv.lan/")), QUrl(QStringLiteral("https://zorv.lan:443/"))));
        QVERIFY(!sameServer(QUrl(QStringLiteral("http://zorv.lan/")), QUrl(QStringLiteral("https://zorv.lan/"))));
        QVERIFY(!sameServer(QUrl(), QUrl()));
    }

    void displayKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("key");
        const QString key = QStringLiteral("zorv_") + QString(20, u'a');
        QTest::newRow("right after #key=") << QString(u"https://z/#key=" + key) << key.toLatin1();
        QTest::newRow("among other members") << QString(u"https://z/#a=1&key=" + key + u"&b=2") << key.toLatin1();
        QTest::newRow("80 characters") << QString(u"z#key=zorv_" + QString(80, u'-')) << QString(u"zorv_" + QString(80, u'-')).toLatin1();
        QTest::newRow("19 characters") << QString(u"z#key=zorv_" + QString(19, u'a')) << QByteArray();
        QTest::newRow("81 characters") << QString(u"z#key=zorv_" + QString(81, u'a')) << QByteArray();
        QTest::newRow("another prefix") << QString(u"z#key=kvm_" + QString(30, u'a')) << QByteArray();
        QTest::newRow("no #") << QString(u"z?key=" + key) << QByteArray();
        QTest::newRow("a line break after it") << QString(u"z#key=" + key + u"\nx") << QByteArray();
    }
    void displayKeys()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, key);
        QCOMPARE(apiKeyIn(typed), key);
    }

    void cookieValues()
    {
        QVERIFY(isCookieValue(QByteArray(512, 'a')));
        QVERIFY(!isCookieValue(QByteArray(513, 'a')));
        QVERIFY(!isCookieValue(QByteArray()));
        for (const char bad : {' ', ',', ';', '"', '\\', '\n'})
            QVERIFY(!isCookieValue(QByteArray("ab") + bad + "cd"));
    }

    void refusals()
    {
        QCOMPARE(refusalError(403, "{\"code\":\"busy\",\"message\":\"Not now.\"}"), base::Error("busy", "Not now."));
        QCOMPARE(refusalError(403, "{\"code\":\"devozid:signed_out\",\"message\":\"x\"}").codeText(), QStringLiteral("refused"));
        const base::Error longOne =
            refusalError(409, json({{"code", "busy"}, {"message", QString(400, u'm')}}));
        QCOMPARE(longOne.messageText().size(), 300);
        QCOMPARE(refusalError(502, "<html>Bad Gateway</html>"),
                 base::Error("refused", "The server refused (502) and did not say why."));
        QVERIFY(!isOwnRefusal("{\"code\":\"\",\"message\":\"x\"}"));
        QVERIFY(!isOwnRefusal("{\"code\":1,\"message\":\"x\"}"));
        QCOMPARE(fingerprintText(QByteArray("\x0a\xff", 2)), QStringLiteral("0A:FF"));
    }

    void jsonAnswers()
    {
        QCOMPARE(codeOf(jsonAnswer(QByteArray(11, ' '), 10).error()), QStringLiteral("too_large"));
        QCOMPARE(codeOf(jsonAnswer("[1]", 10).error()), QStringLiteral("bad_answer"));
        // Text Qt's own parser would take, that is not strict UTF-8.
        QCOMPARE(codeOf(jsonAnswer("{\"a\":\"\xc0\xaf\"}", 100).error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(jsonAnswer("{\"a\":\"\xed\xa0\x80\"}", 100).error()), QStringLiteral("bad_answer"));
        QVERIFY(jsonAnswer("{\"a\":\"\xc3\xa9\"}", 100).ok());
    }

    void walls_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("2000 machines") << wallWith(2000) << "2000 machines";
        QTest::newRow("2001 machines") << wallWith(2001) << "too_large";
        QTest::newRow("devices not a list") << json({{"devices", QJsonObject()}}) << "bad_answer";
        QTest::newRow("a device without id")
            << json({{"devices", QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"name", "b"}}}}}) << "bad_answer";
        QTest::newRow("an id that is a number") << json({{"devices", QJsonArray{QJsonObject{{"id", 7}}}}}) << "bad_answer";
        QTest::newRow("a device that is a string") << json({{"devices", QJsonArray{"m1"}}}) << "bad_answer";
        QTest::newRow("one id twice")
            << json({{"devices", QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "a"}}}}}) << "bad_answer";
        QTest::newRow("not JSON") << QByteArray("<html>") << "bad_answer";
        QTest::newRow("over 2 MiB") << QByteArray(2097153, ' ') << "too_large";
    }
    void walls()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        const base::Result<Wall> wall = wallOf(body);
        QCOMPARE(wall.ok() ? QStringLiteral("%1 machines").arg(wall->machines.size()) : codeOf(wall.error()), outcome);
        if (!wall.ok() && outcome == u"too_large" && body.size() < 2097152)
            QCOMPARE(wall.error().messageText(), QStringLiteral("The server lists more machines than this program shows."));
    }

    void wallValues()
    {
        const auto intervalOf = [](const QJsonValue& value) {
            QJsonObject extra;
            if (!value.isUndefined())
                extra.insert("interval", value);
            return wallOf(wallWith(1, extra))->picture_interval;
        };
        QCOMPARE(intervalOf(0.1), 0.25);
        QCOMPARE(intervalOf(100), 60.0);
        QCOMPARE(intervalOf("2"), 1.0);
        QCOMPARE(intervalOf(QJsonValue::Undefined), 1.0);
        QCOMPARE(wallOf(wallWith(1, {{"live", 3}}))->live, 3);
        QCOMPARE(wallOf(wallWith(1, {{"live", 3.5}}))->live, 0);

        const QJsonArray devices{
            QJsonObject{{"id", "amt1"}, {"kind", "amt"}, {"amt_view", "camera"}},
            QJsonObject{{"id", "amt2"}, {"kind", "amt"}, {"amt_view", "health"}},
            QJsonObject{{"id", "amt3"}, {"kind", "AMT"}, {"amt_view", "health"}},
            QJsonObject{{"id", "u1"}, {"open_url", "http://bob@host/"}},
            QJsonObject{{"id", "u2"}, {"open_url", "ftp://host/"}},
            QJsonObject{{"id", "u3"}, {"open_url", "http://host:81/a/b"}},
            QJsonObject{{"id", "u4"}, {"open_url", QString(u"http://h/" + QString(1992, u'a'))}},
            QJsonObject{{"id", "c1"}, {"can", QJsonArray{"keys", "text", "keys"}}},
            QJsonObject{{"id", "c2"}, {"can", QJsonArray{"keys", ""}}},
            QJsonObject{{"id", "c3"}, {"can", "keys"}},
            QJsonObject{{"id", "c4"}, {"can", QJsonArray{QString(65, u'k')}}},
            QJsonObject{{"id", "p1"}, {"picture", "no"}},
        };
        const base::Result<Wall> wall = wallOf(json({{"devices", devices}}));
        QVERIFY(wall.ok());
        const QList<Machine>& m = wall->machines;
        QCOMPARE(m[0].view, QStringLiteral("stills"));
        QCOMPARE(m[1].view, QStringLiteral("health"));
        QCOMPARE(m[2].view, QString());
        QVERIFY(m[3].open_url.isEmpty() && m[4].open_url.isEmpty() && m[6].open_url.isEmpty());
        QCOMPARE(m[5].open_url, QUrl(QStringLiteral("http://host:81/a/b")));
        QCOMPARE(m[7].can, std::optional<QStringList>(QStringList{"keys", "text"}));
        QCOMPARE(m[8].can, std::optional<QStringList>(QStringList{}));
        QCOMPARE(m[9].can, std::optional<QStringList>(QStringList{}));
        QCOMPARE(m[10].can, std::optional<QStringList>(QStringList{}));
        QVERIFY(!m[11].can.has_value());
        QVERIFY(m[11].picture);
    }

    void statuses()
    {
        QJsonObject many;
        for (int i = 0; i < 2001; ++i)
            many.insert(QStringLiteral("m%1").arg(i), QJsonObject());
        QCOMPARE(codeOf(statusesOf(json(many)).error()), QStringLiteral("too_large"));
        QCOMPARE(codeOf(statusesOf(json({{"a", QJsonObject()}, {"b", QJsonArray()}})).error()), QStringLiteral("bad_answer"));
        const base::Result<QHash<QString, Status>> two =
            statusesOf(json({{QString(300, u'k') + u"1", QJsonObject{{"state", "online"}}},
                             {QString(300, u'k') + u"2", QJsonObject{{"state", "offline"}}}}));
        QVERIFY(two.ok());
        QCOMPARE(two->size(), 1);
        QCOMPARE(two->value(QString(300, u'k')).state, QStringLiteral("offline"));
    }

    void statusValues()
    {
        QCOMPARE(statusOf({{"state", ""}}).state, QStringLiteral("connecting"));
        const auto seen = [](double ago) { return statusOf({{"last_seen_ago", ago}}).last_seen_ago; };
        QCOMPARE(seen(-1), std::optional<std::int32_t>());
        QCOMPARE(seen(12.9), std::optional<std::int32_t>(12));
        QCOMPARE(seen(3000000000.0), std::optional<std::int32_t>(2147483647));
        QCOMPARE(seen(4000000000.0), std::optional<std::int32_t>());

        const QJsonArray one{QJsonObject{{"name", "a"}}};
        QVERIFY(statusOf({{"ports", QJsonObject{{"list", one}, {"active", 0}}}}).ports.list.isEmpty());
        const QJsonArray three{QJsonObject{{"name", "a"}, {"signal", false}}, QJsonObject{{"name", "b"}, {"signal", "no"}},
                               QJsonObject{{"name", "c"}}};
        for (const QJsonValue& active : {QJsonValue(3), QJsonValue(-1), QJsonValue(1.5)}) {
            const Status status = statusOf({{"ports", QJsonObject{{"list", three}, {"active", active}}}});
            QCOMPARE(status.ports.list.size(), 3);
            QCOMPARE(status.ports.active, -1);
            QCOMPARE(status.ports.list[0].signal, std::optional<bool>(false));
            QVERIFY(!status.ports.list[1].signal && !status.ports.list[2].signal);
        }

        const Status bot = statusOf({{"fingerbot", QJsonObject{{"battery", 99.5}, {"low", true}}}});
        QCOMPARE(bot.fingerbot->battery, std::optional<int>(100));
        QVERIFY(bot.fingerbot->low);
        const Status over = statusOf({{"fingerbot", QJsonObject{{"battery", 101}, {"low", true}}}});
        QVERIFY(over.fingerbot && !over.fingerbot->battery && !over.fingerbot->low);
        QVERIFY(!statusOf({{"fingerbot", 5}}).fingerbot);

        const QJsonObject note{{"code", "c"}, {"message", QString(1000, u'm')}};
        QCOMPARE(statusOf({{"atx", QJsonObject{{"enabled", false}, {"note", note}}}}).atx.note, CodeAndMessage());
        QCOMPARE(statusOf({{"atx", QJsonObject{{"enabled", true}, {"note", note}}}}).atx.note.message.size(), 400);
        QCOMPARE(statusOf({{"atx", QJsonObject{{"enabled", true}, {"note", QJsonObject{{"code", 5}, {"message", "m"}}}}}})
                     .atx.note, CodeAndMessage());

        const Status server = statusOf({{"server", QJsonObject{
            {"fans", QJsonArray{QJsonObject{{"reading", 1200}}, QJsonObject{{"ok", false}}, 7}},
            {"processors", 2000}, {"amt", QJsonObject{{"view", "live"}}}}}});
        QCOMPARE(server.server->fans, 3);
        QCOMPARE(server.server->fans_turning, 1);
        QCOMPARE(server.server->fans_failed, 1);
        QCOMPARE(server.server->processors, 0);
        QCOMPARE(server.server->view, QStringLiteral("live"));

        const QJsonObject media{{"name", "  "}, {"image", "i"}};
        QVERIFY(!statusOf({{"media", media}}).media);
        const Status mounted = statusOf({{"media", QJsonObject{{"name", "debian.iso"}, {"first", "true"},
                                                               {"at", 99999999999.9}, {"drive", 5},
                                                               {"image", QString(300, u' ')}}}});
        QVERIFY(mounted.media && !mounted.media->first);
        QCOMPARE(mounted.media->at, std::optional<std::int64_t>(99999999999));
        QCOMPARE(mounted.media->drive, QString());
        QCOMPARE(mounted.media->image, QString(300, u' '));
        QVERIFY(!mountedMediaOf(QJsonObject{{"name", "x"}, {"at", 100000000000.0}})->at);
    }

    void pictures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("outcome");
        const QByteArray jpeg("\xff\xd8\xff\xe0 jpeg", 9);
        const QByteArray png("\x89PNG\r\n\x1a\n png", 12);
        QTest::newRow("JPEG in capitals with a parameter") << jpeg << QByteArray("Image/JPEG; q=1") << QByteArray() << "signal";
        QTest::newRow("PNG under the JPEG type") << png << QByteArray("image/jpeg") << QByteArray("1") << "signal";
        QTest::newRow("no signal") << jpeg << QByteArray("image/png") << QByteArray("0") << "no signal";
        QTest::newRow("HTML") << QByteArray("<html>") << QByteArray("image/jpeg") << QByteArray() << "bad_answer";
        QTest::newRow("another type") << jpeg << QByteArray("text/html") << QByteArray() << "bad_answer";
        QTest::newRow("empty") << QByteArray() << QByteArray("image/jpeg") << QByteArray() << "bad_answer";
    }
    void pictures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, signal);
        QFETCH(QString, outcome);
        const base::Result<Snapshot> snapshot = snapshotOf(body, type, signal);
        QCOMPARE(snapshot.ok() ? (snapshot->signal ? QStringLiteral("signal") : QStringLiteral("no signal"))
                               : codeOf(snapshot.error()),
                 outcome);
        if (snapshot.ok())
            QCOMPARE(snapshot->picture, body);
    }

    void stills()
    {
        Snapshot snapshot;
        stillOf(snapshot, " 1 ", "42");
        QVERIFY(snapshot.still);
        QCOMPARE(snapshot.age, std::optional<int>(42));
        stillOf(snapshot, "1", "1234567890");
        QVERIFY(snapshot.still && !snapshot.age);
        stillOf(snapshot, "0", "42");
        QVERIFY(!snapshot.still && !snapshot.age);
    }

    void sessions()
    {
        base::Result<Session> out = readSession("{\"initialized\":true,\"authenticated\":false,\"user\":{\"id\":\"x\"}}");
        QVERIFY(out.ok() && out->initialized && !out->user);
        QCOMPARE(codeOf(readSession("{\"initialized\":\"yes\",\"authenticated\":false}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(readSession("{\"initialized\":true,\"authenticated\":true}").error()), QStringLiteral("bad_answer"));
        base::Result<Session> in = readSession(
            "{\"initialized\":true,\"authenticated\":true,\"ask_name\":true,\"user\":{\"id\":\"u1\",\"name\":\"ann\",\"role\":\"root\",\"token\":1}}");
        QVERIFY(in.ok() && in->askName);
        QCOMPARE(in->user->role, QStringLiteral("viewer"));
        QVERIFY(!in->user->token);
        QCOMPARE(codeOf(readAccountAnswer("{\"user\":{\"id\":5}}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(readAccountAnswer("{\"user\":{\"id\":\"t\",\"role\":\"operator\",\"token\":true}}")->role, QStringLiteral("operator"));
    }

    void health()
    {
        base::Result<Health> read = readHealth("{\"status\":\"ok\",\"api\":[\"v2\",\"v1\",\"v1\",\"x\",\"v12345\"],\"version\":\"1.2\\n3\"}");
        QVERIFY(read.ok());
        QCOMPARE(read->api, (QStringList{"v2", "v1"}));
        QCOMPARE(read->version, QStringLiteral("1.2 3"));
        QCOMPARE(codeOf(readHealth("{\"status\":\"ok\"}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(readHealth("{\"status\":\"fine\",\"api\":[]}").error()), QStringLiteral("bad_answer"));
        QByteArray big = "{\"status\":\"ok\",\"api\":[\"v1\"],\"pad\":\"" + QByteArray(70000, 'p') + "\"}";
        QCOMPARE(codeOf(readHealth(big).error()), QStringLiteral("bad_answer"));

        QCOMPARE(versionRefusal({"v2"}).messageText(),
                 QStringLiteral("This Zorv speaks v2 of its API, and this program speaks v1. One of the two has to be updated."));
        QCOMPARE(versionRefusal({"v2", "v3", "v4"}).messageText(),
                 QStringLiteral("This Zorv speaks v2, v3 and v4 of its API, and this program speaks v1. One of the two has to be updated."));
        QCOMPARE(versionRefusal({}).messageText(),
                 QStringLiteral("This Zorv names no version of its API, and this program speaks v1. One of the two has to be updated."));
        QCOMPARE(versionRefusal({}).codeText(), QStringLiteral("devozid:other_version"));
    }

    void actionAnswers()
    {
        QCOMPARE(doneOf("{\"ok\":true}")->note, QString());
        QCOMPARE(codeOf(doneOf("{\"ok\":false}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(orderOf("{\"ok\":true,\"ids\":[\"a\",\"\"]}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(orderOf("{\"ok\":true,\"ids\":[\"a\",5]}").error()), QStringLiteral("bad_answer"));
        QJsonArray many;
        for (int i = 0; i < 2001; ++i)
            many.append(QStringLiteral("m%1").arg(i));
        QCOMPARE(codeOf(orderOf(json({{"ok", true}, {"ids", many}})).error()), QStringLiteral("too_large"));
        QCOMPARE(*orderOf("{\"ok\":true,\"ids\":[\"a\",\"a\"]}"), (QList<QString>{"a", "a"}));
        QCOMPARE(codeOf(viewOf("{\"amt_view\":\"live\"}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(viewOf("{\"ok\":true,\"amt_view\":\"camera\"}").error()), QStringLiteral("bad_answer"));

        const auto savedOf = [](const QJsonObject& entry) {
            return savedActionsOf(json({{"actions", QJsonArray{entry}}}));
        };
        const QJsonObject good{{"id", "a_1"}, {"name", "n"}, {"kind", "keys"}, {"keys", "KeyA"}, {"enter", true}};
        QVERIFY(savedOf(good).ok() && !savedOf(good)->first().enter);
        for (const auto& [key, value] : {std::pair{"id", QJsonValue("a b")}, std::pair{"id", QJsonValue(QString(33, u'a'))},
                                         std::pair{"kind", QJsonValue("script")}, std::pair{"name", QJsonValue("")}}) {
            QJsonObject bad = good;
            bad.insert(key, value);
            QCOMPARE(codeOf(savedOf(bad).error()), QStringLiteral("bad_answer"));
        }
        for (const double changed : {-5.0, 3e9}) {
            QJsonObject odd = good;
            odd.insert("changed", changed);
            QCOMPARE(savedOf(odd)->first().changed, 0);
        }

        const auto targetsOf = [](const QString& mac) {
            return wakeTargetsOf(json({{"targets", QJsonArray{QJsonObject{{"name", "n"}, {"mac", mac}}}}}));
        };
        QVERIFY(targetsOf(QStringLiteral("00:11:22:aa:BB:cc")).ok());
        QVERIFY(targetsOf(QStringLiteral("00-11-22-aa-BB-cc")).ok());
        QVERIFY(targetsOf(QStringLiteral("00:11-22:aa-BB:cc")).ok());
        QCOMPARE(codeOf(targetsOf(QStringLiteral("001122aabbcc")).error()), QStringLiteral("bad_answer"));
        QJsonArray targets;
        for (int i = 0; i < 201; ++i)
            targets.append(QJsonObject{{"mac", "00:11:22:33:44:55"}});
        QCOMPARE(codeOf(wakeTargetsOf(json({{"targets", targets}})).error()), QStringLiteral("too_large"));

        QCOMPARE(codeOf(consoleUrlOf(json({{"url", "ftp:" "//h/"}})).error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(consoleUrlOf(json({{"url", "https:" "//u@h/"}})).error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(consoleUrlOf("{}").error()), QStringLiteral("bad_answer"));
    }

    void historySummaries_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<bool>("taken");
        QTest::newRow("as it is") << QJsonObject() << true;
        QTest::newRow("null share and times") << QJsonObject{{"share", QJsonValue::Null}, {"first_seen", QJsonValue::Null}} << true;
        QTest::newRow("no share") << QJsonObject{{"share", "<absent>"}} << false;
        QTest::newRow("share above 1") << QJsonObject{{"share", 1.5}} << false;
        QTest::newRow("until before since") << QJsonObject{{"until", 50}} << false;
        QTest::newRow("a time past 10^11") << QJsonObject{{"until", 1e11 + 1}} << false;
        QTest::newRow("watched past the window") << QJsonObject{{"watched", 1002}} << false;
        QTest::newRow("online past watched") << QJsonObject{{"online", 502}} << false;
        QTest::newRow("a fraction of a change") << QJsonObject{{"changes", 1.5}} << false;
        QTest::newRow("null state") << QJsonObject{{"state", QJsonValue::Null}} << true;
        QTest::newRow("a long state") << QJsonObject{{"state", QString(101, u's')}} << false;
        QTest::newRow("an empty sensor") << QJsonObject{{"sensors", QJsonArray{""}}} << false;
        QTest::newRow("65 sensors") << QJsonObject{{"sensors", QJsonArray::fromStringList(QStringList(65, "s"))}} << false;
    }
    void historySummaries()
    {
        QFETCH(QJsonObject, change);
        QFETCH(bool, taken);
        QJsonObject summary{{"since", 100}, {"until", 1100}, {"watched", 500}, {"online", 400}, {"share", 0.8},
                            {"first_seen", 90}, {"last_seen", 1100}, {"state", "online"}, {"changes", 2},
                            {"events", 1}, {"sensors", QJsonArray{"CPU", "Fan 1"}}};
        for (auto member = change.begin(); member != change.end(); ++member) {
            if (member.value() == QJsonValue(QStringLiteral("<absent>")))
                summary.remove(member.key());
            else
                summary.insert(member.key(), member.value());
        }
        const base::Result<HistorySummary> read = readHistorySummary(json(summary));
        QCOMPARE(read.ok(), taken);
        if (read.ok() && !change.contains(u"share"))
            QCOMPARE(read->share, std::optional<double>(0.8));
    }

    void historySamples()
    {
        const auto samplesWith = [](const QJsonArray& points, const QJsonValue& unit = "C") {
            return readHistorySamples(json({{"since", 100}, {"until", 200}, {"every", 900}, {"more", true},
                                            {"series", QJsonArray{QJsonObject{{"sensor", "CPU"}, {"unit", unit},
                                                                              {"points", points}}}}}));
        };
        const base::Result<HistorySamples> good = samplesWith({QJsonArray{100, 5, 4, 6}, QJsonArray{150, 5, 5, 5}});
        QVERIFY(good.ok() && good->more);
        QCOMPARE(good->series.first().points.size(), 2);
        QVERIFY(samplesWith({}, "").ok());
        QVERIFY(!samplesWith({}, QJsonValue::Null).ok());
        QVERIFY(!samplesWith({QJsonArray{150, 5, 4, 6}, QJsonArray{150, 5, 4, 6}}).ok()); // time not rising
        QVERIFY(!samplesWith({QJsonArray{201, 5, 4, 6}}).ok());                           // after the window
        QVERIFY(!samplesWith({QJsonArray{150, 5, 6, 6}}).ok());                           // low above the value
        QVERIFY(!samplesWith({QJsonArray{150, 5, 4}}).ok());
        QVERIFY(!samplesWith({QJsonArray{150, "5", 4, 6}}).ok());
        QJsonArray many;
        for (int i = 0; i < 5001; ++i)
            many.append(QJsonArray{100 + i * 0.01, 1, 1, 1});
        QVERIFY(!samplesWith(many).ok());
        QVERIFY(!readHistorySamples(json({{"since", 100}, {"until", 200}, {"every", 0}, {"more", true},
                                          {"series", QJsonArray()}})).ok());
    }

    void activity()
    {
        const auto activityWith = [](const QJsonObject& change, const QJsonValue& missing = QJsonValue::Null) {
            QJsonObject entry{{"time", 100}, {"event", "alert"}, {"picture", "0017"}, {"picture_at", 90}};
            for (auto member = change.begin(); member != change.end(); ++member)
                entry.insert(member.key(), member.value());
            return readDeviceActivity(json({{"entries", QJsonArray{entry}}, {"more", false}, {"missing", missing}}));
        };
        base::Result<DeviceActivity> read = activityWith({});
        QVERIFY(read.ok() && read->missing == 0);
        QCOMPARE(read->entries.first().picture, QStringLiteral("0017"));
        QCOMPARE(read->entries.first().pictureAt, std::optional<double>(90));
        QVERIFY(!read->entries.first().on);
        read = activityWith({{"picture", "12ab"}});
        QVERIFY(read.ok() && read->entries.first().picture.isEmpty() && !read->entries.first().pictureAt);
        QVERIFY(!activityWith({{"picture", QString(33, u'1')}}).ok());
        QVERIFY(!activityWith({{"on", QJsonValue::Null}}).ok());
        QVERIFY(!activityWith({{"minutes", 1000001}}).ok());
        QVERIFY(!activityWith({{"minutes", 1.5}}).ok());
        QVERIFY(!activityWith({{"back", "yes"}}).ok());
        QVERIFY(!activityWith({{"event", ""}}).ok());
        QCOMPARE(activityWith({{"error", "   "}, {"note", "a  b"}})->entries.first().text, QStringLiteral("a b"));
        QCOMPARE(activityWith({{"error", 5}, {"note", "n"}})->entries.first().text, QStringLiteral("n"));
        QCOMPARE(activityWith({{"error", QString(700, u'e')}})->entries.first().text.size(), 600);
        QCOMPARE(activityWith({}, QJsonObject{{"count", 3}, {"since", 5}, {"why", "full"}})->missing, 3);
        QVERIFY(!activityWith({}, QJsonObject{{"count", 3}, {"since", 5}, {"why", ""}}).ok());
        QVERIFY(!readDeviceActivity(json({{"entries", QJsonArray()}, {"more", false}})).ok());
        QJsonArray many;
        for (int i = 0; i < 101; ++i)
            many.append(QJsonObject{{"time", 1}, {"event", "e"}});
        QVERIFY(!readDeviceActivity(json({{"entries", many}, {"more", true}, {"missing", QJsonValue::Null}})).ok());
        many.removeLast();
        QVERIFY(readDeviceActivity(json({{"entries", many}, {"more", true}, {"missing", QJsonValue::Null}})).ok());
    }

    void liveTexts()
    {
        const auto control = [](const QJsonObject& object, bool inControl = false) {
            QJsonObject message = object;
            message.insert("t", "control");
            return readLiveText(json(message), inControl);
        };
        QVERIFY(std::holds_alternative<std::monostate>(control({{"on", "true"}})));
        QVERIFY(std::holds_alternative<std::monostate>(control({{"on", 1}})));
        const LiveControl taken = std::get<LiveControl>(control({{"on", false}, {"code", "taken"}, {"by", " Ann  Lee "}}));
        QCOMPARE(taken.holder, std::optional<Live::Owner>(Live::Owner{"Ann Lee", " Ann  Lee ", false}));
        const LiveControl nobody =
            std::get<LiveControl>(control({{"on", false}, {"code", "taken"}, {"by", ""}, {"from", "x"}}));
        QCOMPARE(nobody.holder, std::optional<Live::Owner>(Live::Owner()));
        QVERIFY(!std::get<LiveControl>(control({{"on", false}})).holder);
        QCOMPARE(std::get<LiveControl>(control({{"on", false}}, true)).holder, std::optional<Live::Owner>(Live::Owner()));
        QCOMPARE(std::get<LiveControl>(control({{"on", false}, {"code", "a:b"}})).code, QStringLiteral("refused"));

        const auto bye = [](const QJsonObject& object) {
            QJsonObject message = object;
            message.insert("t", "bye");
            return std::get<LiveBye>(readLiveText(json(message), false)).code;
        };
        QCOMPARE(bye({{"code", "a:b"}}), QStringLiteral("unrecognised"));
        QCOMPARE(bye({{"code", 3}}), QStringLiteral("unrecognised"));
        QCOMPARE(bye({{"code", ""}}), QStringLiteral("closed"));
        QCOMPARE(bye({{"code", QJsonValue::Null}}), QStringLiteral("closed"));
        QCOMPARE(bye({}), QStringLiteral("closed"));

        QVERIFY(std::holds_alternative<std::monostate>(readLiveText("{\"t\":\"video\",\"codec\":\"vp8\"}", false)));
        QCOMPARE(std::get<LiveVideo>(readLiveText("{\"t\":\"video\",\"codec\":\"jpeg\",\"w\":20000,\"h\":480}", false)).video,
                 (Live::Video{false, 0, 480, false}));
        QCOMPARE(std::get<LiveState>(readLiveText("{\"t\":\"state\",\"state\":\"online\"}", false)).pointer, 0);
        const QByteArray head = QByteArrayLiteral("{\"t\":\"state\",\"pad\":\"");
        const QByteArray padded = head + QByteArray(65537 - head.size() - 2, 'p') + "\"}";
        QCOMPARE(padded.size(), 65537);
        QVERIFY(std::holds_alternative<std::monostate>(readLiveText(padded, false)));

        QVERIFY(!readLiveFrame(QByteArray(16, '\x02')));
        QByteArray jpeg(17, '\0');
        jpeg[0] = 2;
        jpeg[16] = 'J';
        const std::optional<Live::Picture> one = readLiveFrame(jpeg);
        QVERIFY(one && !one->h264 && one->keyFrame && one->data == "J");
        jpeg[0] = 3;
        QVERIFY(!readLiveFrame(jpeg));

        QCOMPARE(codeOf(readLiveTicket("{\"v\":1,\"ticket\":\"abcdefghijklmnop\"}").error()), QStringLiteral("live_form"));
        QCOMPARE(codeOf(readLiveTicket("{\"ticket\":\"abcdefghijklmnop\"}").error()), QStringLiteral("live_form"));
        QCOMPARE(codeOf(readLiveTicket("{\"v\":2,\"ticket\":\"abcdefghijklmno\"}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(codeOf(readLiveTicket("{\"v\":2,\"ticket\":\"abcdefgh.ijklmnop\"}").error()), QStringLiteral("bad_answer"));
        QCOMPARE(*readLiveTicket("{\"v\":2,\"ticket\":\"abcdefghijklmnop\"}"), QByteArray("abcdefghijklmnop"));
    }
};

QTEST_GUILESS_MAIN(ServerReaders)
#include "tst_server_readers.moc"
