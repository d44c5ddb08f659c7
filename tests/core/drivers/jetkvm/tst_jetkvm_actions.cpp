// The JetKVM's typing actions against the fake JetKVM and its werift far end: key combinations
// and texts typed report by report over "hidrpc" or as JSON-RPC calls, in the keyboard layout the
// JetKVM says its machine uses, a run cut off before its last release, stopped typing jobs, and the
// actions refused before anything reaches the device.
#include "support/jetkvm_rig.h"

#include <QJsonArray>

#include <functional>

using zorv::base::Result;
using zorv::core::Action;
using zorv::core::Done;
using zorv::core::JetKvmDevice;
using zorv::core::JetKvmPace;
using zorv::core::WakeTarget;
using namespace zorv::test;

class TestJetKvmActions : public JetKvmRigTest {
    Q_OBJECT

    // A device of the fake with its paces changed by `change`; the rig keeps its own for the next test.
    std::unique_ptr<JetKvmDevice> deviceWith(const std::function<void(JetKvmPace&)>& change)
    {
        const JetKvmPace before = rig.paces;
        change(rig.paces);
        auto made = rig.device();
        rig.paces = before;
        return made;
    }

    // A device of the fake told `hid`. With "nohid" the fake never answers the "hidrpc" handshake,
    // so however long the device waits for that answer it goes to JSON-RPC calls: it waits little.
    std::unique_ptr<JetKvmDevice> deviceFor(const QString& hid)
    {
        return deviceWith([&](JetKvmPace& paces) {
            if (hid == u"nohid")
                paces.handshakeLimit = 300;
        });
    }

private Q_SLOTS:
    void keysArePressedAndLetGo_data();
    void keysArePressedAndLetGo();
    void textIsTyped_data();
    void textIsTyped();
    void textIsTypedInItsLayout_data();
    void textIsTypedInItsLayout();
    void refusedWithoutAsking_data();
    void refusedWithoutAsking();
    void typingCutOffBeforeItsLastReleaseFails();
    void stoppedTypingJobs();
};

void TestJetKvmActions::keysArePressedAndLetGo_data()
{
    QTest::addColumn<QString>("hid");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("ctrl_alt_del over hidrpc") << QStringLiteral("hid") << Action(QStringLiteral("ctrl_alt_del"))
                                              << QStringList{QStringLiteral("02054c"), QStringLiteral("0200")};
    QTest::newRow("the same keys over hidrpc") << QStringLiteral("hid") << Action::keys(QStringLiteral("ControlLeft,AltLeft,Delete"))
                                               << QStringList{QStringLiteral("02054c"), QStringLiteral("0200")};
    QTest::newRow("keys as JSON-RPC calls") << QStringLiteral("nohid") << Action::keys(QStringLiteral("MetaLeft,KeyR"))
                                            << QStringList{QStringLiteral("keyboardReport"), QStringLiteral("keyboardReport")};
}

void TestJetKvmActions::keysArePressedAndLetGo()
{
    QFETCH(QString, hid);
    QFETCH(Action, action);
    QFETCH(QStringList, heard);
    QVERIFY(rig.set({{"hid", hid}}));
    const auto device = deviceFor(hid);
    const Result<Done> done = acted(*device, action);
    QVERIFY2(done.ok(), qPrintable(messageOf(done)));
    if (hid == u"hid") {
        QCOMPARE(rig.heard(QStringLiteral("hid")).filter(QRegularExpression(QStringLiteral("^0[25]"))), heard);
    } else {
        QCOMPARE(rig.heard(QStringLiteral("rpc")).filter(QStringLiteral("keyboardReport")), heard);
        const QList<QJsonObject> calls = rig.callsOf(QStringLiteral("keyboardReport"));
        QCOMPARE(calls.first(), (QJsonObject{{"modifier", 8}, {"keys", QJsonArray{21}}}));
        QCOMPARE(calls.last(), (QJsonObject{{"modifier", 0}, {"keys", QJsonArray()}}));
    }
}

void TestJetKvmActions::textIsTyped_data()
{
    QTest::addColumn<QString>("hid");
    QTest::newRow("over hidrpc") << QStringLiteral("hid");
    QTest::newRow("as JSON-RPC calls") << QStringLiteral("nohid");
}

void TestJetKvmActions::textIsTyped()
{
    QFETCH(QString, hid);
    QVERIFY(rig.set({{"hid", hid}}));
    const auto device = deviceFor(hid);
    const Result<Done> done = acted(*device, Action::text(QStringLiteral("Ab"), true));
    QVERIFY2(done.ok(), qPrintable(messageOf(done)));
    QVERIFY(rig.heard(QStringLiteral("rpc")).contains(QStringLiteral("getKeyboardLayout")));
    if (hid == u"hid") {
        QCOMPARE(rig.heard(QStringLiteral("hid")).filter(QRegularExpression(QStringLiteral("^02"))),
                 QStringList({QStringLiteral("020204"), QStringLiteral("0200"), QStringLiteral("020005"),
                              QStringLiteral("0200"), QStringLiteral("020028"), QStringLiteral("0200")}));
    } else {
        QCOMPARE(rig.callsOf(QStringLiteral("keyboardReport")).size(), 6);
    }
}

void TestJetKvmActions::textIsTypedInItsLayout_data()
{
    QTest::addColumn<QJsonValue>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pressed");
    QTest::addColumn<QString>("message");
    // A German keyboard has z and y swapped, ü and ß on keys of their own, and @ at AltGr with Q.
    QTest::newRow("de-DE") << QJsonValue("de-DE") << QStringLiteral("Grüße, yz@")
                           << QStringList{QStringLiteral("02020a"), QStringLiteral("020015"), QStringLiteral("02002f"),
                                          QStringLiteral("02002d"), QStringLiteral("020008"), QStringLiteral("020036"),
                                          QStringLiteral("02002c"), QStringLiteral("02001d"), QStringLiteral("02001c"),
                                          QStringLiteral("024014")}
                           << QString();
    // On a French keyboard â is the circumflex dead key, then a, which sits where a US keyboard has q.
    QTest::newRow("fr-FR, a dead key") << QJsonValue("fr_FR") << QStringLiteral("tâche")
                                       << QStringList{QStringLiteral("020017"), QStringLiteral("02002f"),
                                                      QStringLiteral("020014"), QStringLiteral("020006"),
                                                      QStringLiteral("02000b"), QStringLiteral("020008")}
                                       << QString();
    QTest::newRow("a JetKVM without the call types US") << QJsonValue() << QStringLiteral("y@")
                                                        << QStringList{QStringLiteral("02001c"), QStringLiteral("02021f")}
                                                        << QString();
    QTest::newRow("a layout without a table") << QJsonValue("tr-TR") << QStringLiteral("yz") << QStringList()
                                              << QStringLiteral("Nothing was typed: this JetKVM's computer is set to the "
                                                                "keyboard layout tr-TR, which Zorv has no table for");
    QTest::newRow("a character the layout lacks") << QJsonValue("de-DE") << QStringLiteral("aф") << QStringList()
                                                  << QStringLiteral("Nothing was typed: character 2 of the text cannot be "
                                                                    "typed on the German keyboard layout this JetKVM's "
                                                                    "computer is set to");
}

void TestJetKvmActions::textIsTypedInItsLayout()
{
    QFETCH(QJsonValue, layout);
    QFETCH(QString, text);
    QFETCH(QStringList, pressed);
    QFETCH(QString, message);
    QVERIFY(rig.set({{"keyboard_layout", layout}}));
    const auto device = rig.device();
    const Result<Done> done = acted(*device, Action::text(text, false));
    const QRegularExpression keyReports(QStringLiteral("^02"));
    if (!message.isEmpty()) {
        QCOMPARE(codeOf(done), QStringLiteral("invalid"));
        QCOMPARE(messageOf(done), message);
        QVERIFY(rig.heard(QStringLiteral("hid")).filter(keyReports).isEmpty());
        return;
    }
    QVERIFY2(done.ok(), qPrintable(messageOf(done)));
    QStringList typed;
    for (const QString& report : pressed)
        typed << report << QStringLiteral("0200");
    QCOMPARE(rig.heard(QStringLiteral("hid")).filter(keyReports), typed);
    // A second text on the same connection types in the layout learnt the first time.
    const Result<Done> again = acted(*device, Action::text(text, false));
    QVERIFY2(again.ok(), qPrintable(messageOf(again)));
    QCOMPARE(rig.heard(QStringLiteral("hid")).filter(keyReports), typed + typed);
    QCOMPARE(rig.heard(QStringLiteral("rpc")).count(QStringLiteral("getKeyboardLayout")), 1);
}

void TestJetKvmActions::refusedWithoutAsking_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown word") << Action(QStringLiteral("power_on")) << QStringLiteral("invalid")
                                  << QStringLiteral("A JetKVM cannot do that");
    QTest::newRow("empty text") << Action::text(QString(), false) << QStringLiteral("invalid")
                                << QStringLiteral("Text must be 1 to 2000 characters");
    QTest::newRow("text too long") << Action::text(QString(2000, u'a'), true) << QStringLiteral("invalid")
                                   << QStringLiteral("Text must be 1 to 2000 characters");
    QTest::newRow("unknown key") << Action::keys(QStringLiteral("KeyNope")) << QStringLiteral("invalid")
                                 << QStringLiteral("A JetKVM has no KeyNope key");
    for (const char* mac : {"aabbccddeeff", "aa:bb:cc:dd:ee:ff ", "aa:bb:cc:dd:ee"})
        QTest::newRow(mac) << wordAction(QStringLiteral("wol"), QString::fromLatin1(mac)) << QStringLiteral("invalid")
                           << QStringLiteral("Not a valid MAC address");
}

void TestJetKvmActions::refusedWithoutAsking()
{
    QFETCH(Action, action);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const auto device = rig.device();
    const Result<Done> done = acted(*device, action);
    QCOMPARE(codeOf(done), code);
    QCOMPARE(messageOf(done), message);
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("sessions").toInt(), 0);
}

void TestJetKvmActions::typingCutOffBeforeItsLastReleaseFails()
{
    QVERIFY(rig.set({{"hid", "nohid"}, {"quit_after_key", true}}));
    // The handshake is never answered, as in deviceFor. The fake's session ends without a word the
    // device hears: the device learns it is gone when its pictures stop. A gap of 2 s, looked for
    // every 250 ms, still lies far beyond the gaps of a loaded machine, and ends the connection
    // sooner than the usual 5 s.
    const auto device = deviceWith([](JetKvmPace& paces) {
        paces.handshakeLimit = 300;
        paces.pictureGapLimit = 2000;
        paces.videoCheckPace = 250;
    });
    const Result<Done> done = acted(*device, Action::keys(QStringLiteral("KeyA")));
    // The release was cut off: never a success, whether it could not go ("action_failed") or went
    // unanswered as the connection ended ("timeout", it may have been done).
    QVERIFY(!done.ok());
    QVERIFY2(done.error().is("action_failed") || done.error().is("timeout"), qPrintable(codeOf(done)));
    // The next connection lets go of the key first, before it takes any key of its own.
    QVERIFY(rig.set({{"quit_after_key", false}}));
    rig.clock += 60000;
    const Result<Done> again = acted(*device, Action(QStringLiteral("jiggler_on")));
    QVERIFY2(again.ok(), qPrintable(messageOf(again)));
    QVERIFY(rig.waitHeard(QStringLiteral("rpc"), QStringLiteral("relMouseReport")));
    const QStringList rpc = rig.heard(QStringLiteral("rpc"));
    const qsizetype firstKey = rpc.indexOf(QStringLiteral("keyboardReport"));
    const qsizetype settled = rpc.indexOf(QStringLiteral("keyboardReport"), firstKey + 1);
    QVERIFY(settled > firstKey);
    QCOMPARE(rig.callsOf(QStringLiteral("keyboardReport")).last(), (QJsonObject{{"modifier", 0}, {"keys", QJsonArray()}}));
    QCOMPARE(rpc.value(settled + 1), QStringLiteral("relMouseReport"));
}

void TestJetKvmActions::stoppedTypingJobs()
{
    const auto device = rig.device();
    QList<Result<Done>> answers;
    for (int i = 0; i < 3; ++i)
        device->act(Action::text(QStringLiteral("x"), false), [&](Result<Done> got) { answers.append(got); });
    device->stop();
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 3; }, 60000));
    // The two waiting their turn are stopped at once; the one under way stops at its next key.
    QCOMPARE(codeOf(answers.at(0)), QStringLiteral("stopped"));
    QCOMPARE(messageOf(answers.at(0)), QStringLiteral("It was not done: whoever asked for it may no longer do that"));
    QCOMPARE(codeOf(answers.at(1)), QStringLiteral("stopped"));
    QCOMPARE(codeOf(answers.at(2)), QStringLiteral("stopped"));
}

QTEST_GUILESS_MAIN(TestJetKvmActions)
#include "tst_jetkvm_actions.moc"
