// test-needs: keyring display
// test-links: x11
// The program's wall window, made as start-up makes it (the root component, the wall windows
// with their sessions, machine actions and console control) over this PC's wall of a fake
// PiKVM and a real Xvnc, used with the mouse and the keyboard: a card's action button opens
// the machine's menu, the key form sends a chord that the PiKVM presses and lets go, the text
// form types a text that arrives whole on the Xvnc, and each outcome shows as a notice; the
// console of the Xvnc held in the window types a text after setting control aside, and takes
// control again; and the wall's picking runs one power press over four PiKVMs, of which one
// refuses and one never answers, with a row for each in the run's box, and one reset over a
// PiKVM and the Xvnc, which the run passes over with why.
#include "app/root_window.h"
#include "core/store/auto_start.h"
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/control/x_key_source.h"
#include "ui/live/video_tile.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/wall/wall_pace.h"
#include "ui/wall/wall_view.h"
#include "ui/windows/wall_windows.h"

#include <QApplication>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

constexpr int longEnough = 20000;

// Every item under root, depth first, that passes the test.
QList<QQuickItem*> itemsWhere(QQuickItem* root, const std::function<bool(QQuickItem*)>& test)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (test(root))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += itemsWhere(child, test);
    return found;
}

// The one visible item of that name under root; null when there is none or more than one.
QQuickItem* shown(QQuickItem* root, const QString& name)
{
    const QList<QQuickItem*> found =
        itemsWhere(root, [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
    return found.size() == 1 ? found.first() : nullptr;
}

// Clicks the middle of the one visible item of that name under root once it stands still (a
// box's opening and its first layout move what it holds, and a menu shown anew makes its rows
// anew); false when no such item came to rest or root went.
bool click(QQuickWindow* window, QQuickItem* root, const QString& name)
{
    const QPointer<QQuickItem> under(root);
    std::optional<QPoint> last;
    for (int turn = 0; turn < 50 && under; ++turn) {
        QQuickItem* item = shown(under, name);
        const std::optional<QPoint> now =
            item ? std::optional(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint())
                 : std::nullopt;
        if (now && now == last) {
            QTest::mouseMove(window, *now);
            QTest::mouseClick(window, Qt::LeftButton, {}, *now);
            return true;
        }
        last = now;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestWindowActions : public QObject {
    Q_OBJECT

    test::KvmdFake fake;
    // The other PiKVMs of a run over several: one presses, one refuses, one never answers.
    test::KvmdFake spareFake;
    test::KvmdFake labFake;
    test::KvmdFake atticFake;
    test::XvncPeer xvnc;
    test::XKeyRecorder recorder;
    test::WallRig rig;
    core::OwnKvm rack;
    core::OwnKvm buildBox;
    core::OwnKvm spare;
    core::OwnKvm lab;
    core::OwnKvm attic;

    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> root;
    std::unique_ptr<ui::WindowFactory> factory;
    std::unique_ptr<ui::Look> look;
    ui::AboutModel about;
    std::unique_ptr<core::AutoStart> autoStart;
    std::unique_ptr<ui::SettingsView> settingsView;
    std::unique_ptr<ui::WallView> mainWall;
    std::unique_ptr<ui::SessionView> mainView;
    std::unique_ptr<ui::ServerSession> session;
    std::unique_ptr<ui::WallPace> pace;
    std::unique_ptr<ui::WallWindows> windows;
    QQuickWindow* window = nullptr;

    // The card of the machine with that record, as the wall draws it.
    QQuickItem* cardOf(const core::OwnKvm& record) const
    {
        const QString key = QStringLiteral("pc/") + record.id;
        const QList<QQuickItem*> cards = itemsWhere(window->contentItem(), [&](QQuickItem* item) {
            return item->metaObject()->indexOfProperty("beingDragged") >= 0 && item->property("key").toString() == key;
        });
        return cards.size() == 1 ? cards.first() : nullptr;
    }
    // A box of the window (a popup) by its name.
    QObject* boxNamed(const char* name) const
    {
        const QString wanted = QString::fromLatin1(name);
        QObject* box = window->findChild<QObject*>(wanted);
        return box ? box : window->contentItem()->findChild<QObject*>(wanted);
    }
    // The content of a box of the window by its name, once it is open.
    QQuickItem* openBox(const char* name) const
    {
        QObject* box = boxNamed(name);
        if (!box || !QTest::qWaitFor([&] { return box->property("opened").toBool(); }, longEnough))
            return nullptr;
        return box->property("contentItem").value<QQuickItem*>();
    }
    bool boxClosed(const char* name) const
    {
        QObject* box = boxNamed(name);
        return box && QTest::qWaitFor([&] { return !box->property("opened").toBool(); }, longEnough);
    }
    // The machine's menu, opened with the action button that shows while the pointer is over
    // its card.
    QQuickItem* menuOf(const core::OwnKvm& record) const
    {
        QQuickItem* card = cardOf(record);
        if (!card)
            return nullptr;
        QTest::mouseMove(window, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        if (!click(window, card, QStringLiteral("cardActions")))
            return nullptr;
        return openBox("machineMenu");
    }
    // The wall's picking turned on and these machines' cards picked with the mouse: the bar of
    // the picked, or null when a card did not come or turn picked.
    QQuickItem* pickCards(const QList<const core::OwnKvm*>& records) const
    {
        if (!click(window, window->contentItem(), QStringLiteral("selectButton"))
            || !QTest::qWaitFor([&] { return shown(window->contentItem(), QStringLiteral("bulkBar")); }, longEnough))
            return nullptr;
        for (const core::OwnKvm* record : records) {
            QQuickItem* card = cardOf(*record);
            if (!card)
                return nullptr;
            const QPoint middle = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
            QTest::mouseMove(window, middle);
            QTest::mouseClick(window, Qt::LeftButton, {}, middle);
            if (!QTest::qWaitFor([&] { return card->property("picked").toBool(); }))
                return nullptr;
        }
        return shown(window->contentItem(), QStringLiteral("bulkBar"));
    }
    // The run question of that row of the picked machines' menu, opened from their bar.
    QQuickItem* questionOfPicked(QQuickItem* bar, const QString& row) const
    {
        if (!click(window, bar, QStringLiteral("pickRun")))
            return nullptr;
        QQuickItem* menu = openBox("machineMenu");
        if (!menu || !click(window, menu, row))
            return nullptr;
        return openBox("question");
    }
    // What the items of that name under root show, a machine's name to one of its fields: the
    // run question's targets, the run box's rows.
    static QMap<QString, QString> saidOf(QQuickItem* root, const QString& name, const char* field)
    {
        QMap<QString, QString> said;
        for (QQuickItem* item : itemsWhere(root, [&](QQuickItem* one) { return one->objectName() == name; })) {
            const QVariantMap data = item->property("modelData").toMap();
            said.insert(data.value("name").toString(), data.value(QLatin1String(field)).toString());
        }
        return said;
    }
    // Types the text into the open text form's field, as the keyboard does, and continues: the
    // question's content once it is open.
    QQuickItem* typeInto(QQuickItem* form, const char* text) const
    {
        QQuickItem* field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = shown(form, QStringLiteral("textBox"))) && field->hasActiveFocus(); },
                             longEnough))
            return nullptr;
        for (const char* key = text; *key; ++key)
            QTest::keyClick(window, *key);
        if (!click(window, form, QStringLiteral("textContinue")) || !boxClosed("typeText"))
            return nullptr;
        return openBox("question");
    }
    QStringList noticesShown() const
    {
        QStringList texts;
        for (QQuickItem* notice : itemsWhere(window->contentItem(), [](QQuickItem* item) {
                 return item->objectName() == u"notice" && item->isVisible();
             }))
            texts.append(notice->property("text").toString());
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        ui::registerVideoTile();
        ui::registerRelativePointer();

        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        for (test::KvmdFake* other : {&spareFake, &labFake, &atticFake})
            QVERIFY2(other->start(), qPrintable(other->trouble()));
        QVERIFY2(xvnc.start(640, 480, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        QVERIFY(recorder.open(xvnc.display()));
        rack = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"), fake.url().toString(QUrl::FullyEncoded));
        rack.name = QStringLiteral("Rack");
        buildBox = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"),
                                QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        buildBox.name = QStringLiteral("Build box");
        spare = fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("kvmd"), spareFake.url().toString(QUrl::FullyEncoded));
        spare.name = QStringLiteral("Spare");
        lab = fixture::kvm(QStringLiteral("0000000d"), QStringLiteral("kvmd"), labFake.url().toString(QUrl::FullyEncoded));
        lab.name = QStringLiteral("Lab");
        attic = fixture::kvm(QStringLiteral("0000000e"), QStringLiteral("kvmd"), atticFake.url().toString(QUrl::FullyEncoded));
        attic.name = QStringLiteral("Attic");
        const QList<core::OwnKvm> all{rack, buildBox, spare, lab, attic};
        QVERIFY(rig.write(all, [&](core::SettingsValues& values) { values.secret_kept.insert(buildBox.id); }));
        for (const core::OwnKvm& record : all)
            QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        rig.open();
        for (const core::OwnKvm& record : all)
            QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));

        root = ui::rootComponent(engine);
        QVERIFY2(root->isReady(), qPrintable(root->errorString()));
        factory = std::make_unique<ui::WindowFactory>(*root);
        look = std::make_unique<ui::Look>(*rig.settings, [](int) {});
        autoStart = core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Actions"), QString());
        settingsView = std::make_unique<ui::SettingsView>(*autoStart, *rig.settings);
        mainWall = std::make_unique<ui::WallView>(nullptr, 20000);
        mainView = std::make_unique<ui::SessionView>();
        session = std::make_unique<ui::ServerSession>(*mainView, *mainWall, *rig.settings, rig.secrets.get(), 4000);
        session->useThisPc(*rig.wall);
        pace = std::make_unique<ui::WallPace>(*rig.settings);
        ui::WallWindows::Makers makers;
        makers.window = [this](const ui::WallWindows::Faces& faces) {
            return factory->make({&faces.session, &faces.workspaces, &faces.wall, &faces.actions, &faces.control,
                                  &about, look.get(), settingsView.get()});
        };
        makers.keySource = [](QWindow& made) { return ui::keySourceFor(&made); };
        makers.gpu = []() -> std::unique_ptr<engine::Gpu> {
            auto made = engine::GpuCore::make(engine::GpuOptions{});
            return made.ok() ? std::move(made).value() : nullptr;
        };
        makers.keepDelayMs = 0;
        windows = std::make_unique<ui::WallWindows>(std::move(makers), *mainWall, *rig.settings, *pace, nullptr, *session);
        session->resume();
        QVERIFY(windows->openSaved());
        window = windows->windowAt(0);
        QVERIFY(window);
        window->resize(1200, 800);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(rack) && cardOf(buildBox) && cardOf(spare) && cardOf(lab) && cardOf(attic),
                                 longEnough);
    }

    void cleanupTestCase()
    {
        windows.reset();
        pace.reset();
        session.reset();
    }

    // Shift and A from the key form: pressed in that order and let go the other way round.
    void keysFromTheMenu()
    {
        QQuickItem* menu = menuOf(rack);
        QVERIFY(menu);
        QVERIFY(click(window, menu, QStringLiteral("row:sendKeys")));
        QVERIFY(boxClosed("machineMenu"));
        QQuickItem* form = openBox("sendKeys");
        QVERIFY(form);
        QVERIFY(click(window, form, QStringLiteral("held:ShiftLeft")));
        boxNamed("sendKeys")->setProperty("other", QStringLiteral("KeyA"));
        QTRY_COMPARE(shown(form, QStringLiteral("keysChosen"))->property("text").toString(), QStringLiteral("Shift+A"));
        QVERIFY(click(window, form, QStringLiteral("keysContinue")));
        QVERIFY(boxClosed("sendKeys"));

        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(u"Rack: Shift+A sent"_qs), longEnough);
        QCOMPARE(fake.keyboardSeen(), (QStringList{"+ShiftLeft", "+KeyA", "-KeyA", "-ShiftLeft"}));
    }

    // A text typed into the text form, asked about, typed on the Xvnc with Enter afterwards.
    void textFromTheMenu()
    {
        QQuickItem* menu = menuOf(buildBox);
        QVERIFY(menu);
        QVERIFY(click(window, menu, QStringLiteral("row:typeText")));
        QQuickItem* form = openBox("typeText");
        QVERIFY(form);
        QQuickItem* question = typeInto(form, "echo Hi");
        QVERIFY(question);
        QTRY_COMPARE(shown(question, QStringLiteral("questionText"))->property("text").toString(),
                     QStringLiteral("Type this on Build box?"));
        QVERIFY(click(window, question, QStringLiteral("questionYes")));
        QVERIFY(boxClosed("question"));

        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(u"Build box: text typed"_qs), longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("echo Hi\n"), longEnough);
        QVERIFY(!recorder.anyKeyDown());
    }

    // Four PiKVMs picked on the wall, their reset pressed from the menu of several after the
    // question's tick: one press reaches each board, and the run's box shows a row for each,
    // the refusal in the refusing one's words and "may have been done" for the silent one.
    void bulkPowerRun()
    {
        QVERIFY(labFake.tell(QStringLiteral("/fake/answer"),
                             QJsonObject{{"path", "/api/atx/click"},
                                         {"status", 409},
                                         {"json", QJsonObject{{"ok", false},
                                                              {"result", QJsonObject{{"error", "AtxOperationError"},
                                                                                     {"error_msg", "Board is busy"}}}}}}));
        // Longer than the driver waits for a click's answer.
        QVERIFY(atticFake.tell(QStringLiteral("/fake/answer"),
                               QJsonObject{{"path", "/api/atx/click"}, {"delay_ms", 60000}}));

        QQuickItem* bar = pickCards({&rack, &spare, &lab, &attic});
        QVERIFY(bar);
        QTRY_COMPARE(shown(bar, QStringLiteral("pickedCount"))->property("text").toString(), QStringLiteral("4 selected"));

        QQuickItem* question = questionOfPicked(bar, QStringLiteral("row:power:atx_reset"));
        QVERIFY(question);
        QTRY_COMPARE(itemsWhere(question, [](QQuickItem* item) { return item->objectName() == u"questionTarget"; }).size(), 4);
        QQuickItem* yes = shown(question, QStringLiteral("questionYes"));
        QVERIFY(yes && !yes->isEnabled());
        QVERIFY(click(window, question, QStringLiteral("questionTick")));
        QTRY_VERIFY(yes->isEnabled());
        QVERIFY(click(window, question, QStringLiteral("questionYes")));
        QVERIFY(boxClosed("question"));

        QQuickItem* progress = openBox("bulkProgress");
        QVERIFY(progress);
        QTRY_VERIFY_WITH_TIMEOUT(shown(progress, QStringLiteral("runClose")), longEnough);
        const QMap<QString, QString> states = saidOf(progress, QStringLiteral("runRow"), "state");
        const QMap<QString, QString> texts = saidOf(progress, QStringLiteral("runRow"), "text");
        QCOMPARE(states, (QMap<QString, QString>{{"Rack", "ok"}, {"Spare", "ok"}, {"Lab", "bad"}, {"Attic", "unknown"}}));
        QCOMPARE(texts.value("Lab"), QStringLiteral("Board is busy"));
        QCOMPARE(texts.value("Attic"), QStringLiteral("No answer. It may have been done."));
        QCOMPARE(shown(progress, QStringLiteral("runAgain"))->property("text").toString(), QStringLiteral("Retry failed"));

        for (test::KvmdFake* device : {&fake, &spareFake, &labFake, &atticFake}) {
            const QStringList presses = device->requestsSeen().filter(QStringLiteral("/api/atx/click"));
            QCOMPARE(presses, QStringList{QStringLiteral("POST /api/atx/click?button=reset")});
        }

        QVERIFY(click(window, progress, QStringLiteral("runClose")));
        QVERIFY(boxClosed("bulkProgress"));
        QVERIFY(click(window, bar, QStringLiteral("pickDone")));
        QTRY_VERIFY(!shown(window->contentItem(), QStringLiteral("bulkBar")));
    }

    // A PiKVM and the plain VNC server picked together: the reset button is offered, as the
    // PiKVM has one; the question names the VNC server as one that cannot take it, the run
    // presses the PiKVM's alone, says why the VNC server was passed over, and offers no retry.
    void bulkPowerRunPassesOverTheVncServer()
    {
        const auto resets = [&] { return fake.requestsSeen().filter(QStringLiteral("/api/atx/click")).size(); };
        const qsizetype before = resets();
        QQuickItem* bar = pickCards({&rack, &buildBox});
        QVERIFY(bar);
        QQuickItem* question = questionOfPicked(bar, QStringLiteral("row:power:atx_reset"));
        QVERIFY(question);
        QMap<QString, QString> labels;
        QTRY_COMPARE((labels = saidOf(question, QStringLiteral("questionTarget"), "label")).size(), 2);
        QCOMPARE(labels.value("Build box"), QStringLiteral("cannot do this"));
        QVERIFY(labels.value("Rack") != QStringLiteral("cannot do this"));
        QVERIFY(click(window, question, QStringLiteral("questionTick")));
        QVERIFY(click(window, question, QStringLiteral("questionYes")));
        QVERIFY(boxClosed("question"));

        QQuickItem* progress = openBox("bulkProgress");
        QVERIFY(progress);
        QTRY_VERIFY_WITH_TIMEOUT(shown(progress, QStringLiteral("runClose")), longEnough);
        QCOMPARE(saidOf(progress, QStringLiteral("runRow"), "state"),
                 (QMap<QString, QString>{{"Rack", "ok"}, {"Build box", "skipped"}}));
        QCOMPARE(saidOf(progress, QStringLiteral("runRow"), "text").value("Build box"), QStringLiteral("Not sent: a VNC server has no power buttons."));
        QVERIFY(!shown(progress, QStringLiteral("runAgain")));
        QCOMPARE(resets(), before + 1);

        QVERIFY(click(window, progress, QStringLiteral("runClose")));
        QVERIFY(boxClosed("bulkProgress"));
        QVERIFY(click(window, bar, QStringLiteral("pickDone")));
        QTRY_VERIFY(!shown(window->contentItem(), QStringLiteral("bulkBar")));
    }

    // The Xvnc shown large and held: the console's Type text sets control aside, the text goes
    // once the machine let go of this window, and control is taken again.
    void textIntoTheHeldConsole()
    {
        auto* control = window->property("control").value<ui::ControlView*>();
        auto* actions = window->property("actions").value<ui::ActionsView*>();
        QVERIFY(control && actions);
        QQuickItem* card = cardOf(buildBox);
        QVERIFY(card);
        QVERIFY(click(window, card, QStringLiteral("cardOpens")));
        QTRY_VERIFY_WITH_TIMEOUT(control->possible(), longEnough);
        // A click within the double-click time after the opening one is the guard's.
        auto* guard = window->findChild<QQuickItem*>(QStringLiteral("secondClickOfAnOpening"));
        QVERIFY(guard);
        QTRY_VERIFY(!guard->property("enabled").toBool());
        QVERIFY(click(window, window->contentItem(), QStringLiteral("enlargedControl")));
        QTRY_VERIFY_WITH_TIMEOUT(control->on(), longEnough);

        QVERIFY(click(window, window->contentItem(), QStringLiteral("controlTypeText")));
        QQuickItem* form = openBox("typeText");
        QVERIFY(form);
        QVERIFY(!control->on());
        QQuickItem* question = typeInto(form, "ls -l");
        QVERIFY(question);
        QTRY_VERIFY(shown(question, QStringLiteral("questionWarning")));
        QVERIFY(click(window, question, QStringLiteral("questionYes")));

        QTRY_COMPARE_WITH_TIMEOUT(actions->notices()->all().last().text, QStringLiteral("Build box: text typed"),
                                  longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("echo Hi\nls -l\n"), longEnough);
        QVERIFY(!recorder.anyKeyDown());
        QTRY_VERIFY_WITH_TIMEOUT(control->on(), longEnough);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication app(argc, argv);
    TestWindowActions test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_actions.moc"
