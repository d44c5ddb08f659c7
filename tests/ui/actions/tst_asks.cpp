#include "ui/actions/action_menu.h"

#include <QTest>

using namespace zorv;
using ui::Ask;

class TestAsks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The key-form rule: one to eight codes of an upper-case letter and 1 to 15 more, no Power.
    void keys_data()
    {
        QTest::addColumn<QString>("chord");
        QTest::addColumn<QString>("title");
        QTest::newRow("ctrl alt del") << "ControlLeft,AltLeft,Delete" << "Send Ctrl+Alt+Del";
        QTest::newRow("one key") << "KeyA" << "Send A";
        QTest::newRow("eight") << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG,KeyH" << "Send A+B+C+D+E+F+G+H";
        QTest::newRow("nine") << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG,KeyH,KeyI" << "";
        QTest::newRow("lower first") << "keyA" << "";
        QTest::newRow("one character") << "A" << "";
        QTest::newRow("sixteen") << "Abcdefghijklmnop" << "Send Abcdefghijklmnop";
        QTest::newRow("seventeen") << "Abcdefghijklmnopq" << "";
        QTest::newRow("power") << "ControlLeft,Power" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("space") << "ControlLeft, AltLeft" << "";
    }
    void keys()
    {
        QFETCH(QString, chord);
        QFETCH(QString, title);
        const std::optional<Ask> ask = ui::keysAsk(QStringLiteral("web-1"), chord);
        QCOMPARE(ask ? ask->title : QString(), title);
        if (ask) {
            QCOMPARE(ask->action.kind, QStringLiteral("keys"));
            QCOMPARE(ask->action.combo, chord);
            QCOMPARE(ask->heading, title + QStringLiteral(" on web-1?"));
            QVERIFY(!ask->asks);
        }
    }

    // The text-form limits: 2000 code points with the Enter, whole Unicode.
    void text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("taken");
        const QString pair = QStringLiteral("\U0001F600");
        QTest::newRow("2000 without enter") << QString(2000, u'a') << false << true;
        QTest::newRow("2000 with enter") << QString(2000, u'a') << true << false;
        QTest::newRow("1999 with enter") << QString(1999, u'a') << true << true;
        QTest::newRow("2000 pairs") << pair.repeated(2000) << false << true;
        QTest::newRow("2001 pairs") << pair.repeated(2001) << false << false;
        QTest::newRow("lone high") << QStringLiteral("ab") + QChar(0xD83D) << false << false;
        QTest::newRow("lone low") << QString(QChar(0xDE00)) + QStringLiteral("ab") << false << false;
        QTest::newRow("empty") << QString() << true << false;
    }
    void text()
    {
        QFETCH(QString, text);
        QFETCH(bool, enter);
        QFETCH(bool, taken);
        const std::optional<Ask> ask = ui::textAsk(QStringLiteral("web-1"), text, enter);
        QCOMPARE(ask.has_value(), taken);
        if (ask) {
            QVERIFY(ask->asks && ask->losesWork);
            QCOMPARE(ask->heading, QStringLiteral("Type this on web-1?"));
            QCOMPARE(ask->detail, enter ? text + QStringLiteral(" \u23CE") : text);
        }
    }

    void port()
    {
        core::Machine machine;
        machine.name = QStringLiteral("rack");
        core::Status status;
        status.ports.list = {{QStringLiteral("Build"), true}, {QString(), {}}};
        QVERIFY(!ui::portAsk(machine, status, -1));
        QVERIFY(!ui::portAsk(machine, status, 2));
        const std::optional<Ask> ask = ui::portAsk(machine, status, 1);
        QVERIFY(ask);
        QCOMPARE(ask->title, QStringLiteral("Show Port 2"));
        QCOMPARE(ask->doneText, QStringLiteral("showing Port 2"));
        QCOMPARE(ask->action.portNumber, 1);
    }

    void capability_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("capability");
        QTest::newRow("ctrl_alt_del") << "ctrl_alt_del" << "keys";
        QTest::newRow("atx_power_long") << "atx_power_long" << "power";
        QTest::newRow("power_off") << "power_off" << "power_state";
        QTest::newRow("atx_reset") << "atx_reset" << "reset";
        QTest::newRow("fingerbot") << "fingerbot_power" << "fingerbot";
        QTest::newRow("jiggler") << "jiggler_on" << "jiggler";
        QTest::newRow("Jiggler") << "Jiggler_on" << "Jiggler_on";
        QTest::newRow("locate") << "locate_off" << "locator";
        QTest::newRow("port") << "port" << "ports";
        QTest::newRow("own") << "bios_setup" << "bios_setup";
    }
    void capability()
    {
        QFETCH(QString, kind);
        QFETCH(QString, capability);
        QCOMPARE(ui::capabilityOf(core::Action(kind)), capability);
    }
    void customCapability()
    {
        core::SavedAction saved;
        saved.kind = core::ActionKind::Text;
        QCOMPARE(ui::capabilityOf(core::Action::custom(saved)), QStringLiteral("text"));
        saved.kind = core::ActionKind::Keys;
        QCOMPARE(ui::capabilityOf(core::Action::custom(saved)), QStringLiteral("keys"));
    }

    void questions()
    {
        Ask ask = ui::makeAsk(QStringLiteral("Reboot KVM"), core::Action(QStringLiteral("reboot")), {}, QStringLiteral("a"));
        QVariantMap map = ui::questionMap(ask);
        QCOMPARE(map.value(QStringLiteral("yes")).toString(), QStringLiteral("Reboot KVM"));
        QCOMPARE(map.value(QStringLiteral("text")).toString(), QStringLiteral("Reboot KVM on a?"));
        QVERIFY(!map.contains(QStringLiteral("no")));
        ask.no = QStringLiteral("No");
        QCOMPARE(ui::questionMap(ask).value(QStringLiteral("no")).toString(), QStringLiteral("No"));

        const QList<ui::QuestionTarget> three{{"a", "a.lan", "online", "Online"},
                                              {"b", "b.lan", "offline", "Offline"},
                                              {"c", "c.lan", "online", "Online"}};
        ask.danger = true;
        map = ui::runQuestionMap(ask, three);
        QCOMPARE(map.value(QStringLiteral("yes")).toString(), QStringLiteral("Run on 3 KVMs"));
        QCOMPARE(map.value(QStringLiteral("tick")).toString(), QStringLiteral("Yes, do this on all 3 machines"));
        QCOMPARE(map.value(QStringLiteral("targets")).toList().at(1).toMap().value(QStringLiteral("state")).toString(),
                 QStringLiteral("offline"));
        const QVariantList paces = map.value(QStringLiteral("paces")).toList();
        QCOMPARE(paces.size(), 5);
        QCOMPARE(paces.first().toMap().value(QStringLiteral("value")).toInt(), -1);
        QCOMPARE(paces.last().toMap().value(QStringLiteral("label")).toString(),
                 QStringLiteral("One after the other, 2 minutes apart"));
        ask.danger = false;
        QCOMPARE(ui::runQuestionMap(ask, three).value(QStringLiteral("tick")).toString(), QString());
    }

    void amtView()
    {
        core::Machine machine;
        machine.kind = QStringLiteral("amt");
        machine.view = QStringLiteral("stills");
        const std::optional<ui::ActionMenu::Section> section = ui::viewSection({machine, nullptr});
        QVERIFY(section);
        QCOMPARE(section->rows.size(), 3);
        QVERIFY(section->rows[0].enabled && !section->rows[1].enabled && section->rows[2].enabled);
        QCOMPARE(section->rows[1].hint, QStringLiteral("now"));
        QCOMPARE(section->rows[2].id, QStringLiteral("view:live"));
        machine.kind = QStringLiteral("kvmd");
        QVERIFY(!ui::viewSection({machine, nullptr}));
    }
};

QTEST_GUILESS_MAIN(TestAsks)
#include "tst_asks.moc"
