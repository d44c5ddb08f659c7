// test-needs: display
// The wall of cards, its bars and the bulk run box under Qt Quick Test, over the real wall view,
// actions view and machine actions (whose bulk runs are real): each QML file under wall/ drives
// them through `rig`, a wall of machines whose source answers when the test says.
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "support/quick_setup.h"
#include "ui/live/video_tile.h"
#include "ui/support/actions_rig.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_view.h"

#include <QTimer>
#include <QtQuickTest/quicktest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

void qml_register_types_Zorv();

using namespace zorv;

class WallRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::WallView* view READ view CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actions CONSTANT)
public:
    ui::WallView* view() { return &rig.wallView; }
    ui::ActionsView* actions() { return &rig.view; }

    // A new wall of these machines ("pc/a", ...), online, nothing picked, arranged or large.
    Q_INVOKABLE void fresh(const QStringList& keys)
    {
        rig.wallView.stopArranging();
        rig.wallView.closeEnlarged();
        rig.wallView.setSelecting(false);
        rig.wallView.setCovered(false);
        rig.wallView.setDisplaying(false);
        rig.wallView.setColumns(0);
        rig.wallView.shown()->setShow(QStringLiteral("all"));
        rig.wallView.shown()->setGroup({});
        rig.wallView.shown()->setFind({});
        rig.wallView.setFavorites({}, true);
        rig.wallView.setOrderSource(QStringLiteral("pc"));
        rig.restart(keys);
        rig.actions->setHook([this](const QUrl& url, std::function<void(bool)> told) {
            rig.opened.append(url);
            QTimer::singleShot(0, [told] { told(true); });
        });
    }
    // `count` machines "pc/m0", "pc/m1", ... with no actions behind them.
    Q_INVOKABLE void many(int count)
    {
        fresh({});
        QList<ui::WallModel::Row> rows;
        for (int i = 0; i < count; ++i)
            rows.append(test::wallRow(QStringLiteral("pc/m%1").arg(i)));
        rig.wallView.machines()->setRows(rows);
    }
    // Changes the card of one machine: each entry of `fields` is a card field by its role name.
    Q_INVOKABLE void card(const QString& key, const QVariantMap& fields)
    {
        QList<ui::WallModel::Row> rows = rig.wallView.machines()->rows();
        for (ui::WallModel::Row& row : rows) {
            if (row.key != key)
                continue;
            for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
                const QString& field = it.key();
                if (field == u"status")
                    row.status = it->toString();
                else if (field == u"title")
                    row.title = it->toString();
                else if (field == u"text")
                    row.text = it->toString();
                else if (field == u"action")
                    row.action = it->toString();
                else if (field == u"meta")
                    row.meta = it->toString();
                else if (field == u"name")
                    row.name = it->toString();
                else if (field == u"host")
                    row.host = it->toString();
                else if (field == u"group")
                    row.group = it->toString();
                else if (field == u"stream")
                    row.stream = it->toUInt();
                else if (field == u"openable")
                    row.openable = it->toBool();
                else if (field == u"ports")
                    row.ports = it->toList();
                else if (field == u"server")
                    row.server = it->toMap();
                else if (field == u"poweredOff")
                    row.poweredOff = it->toBool();
                else if (field == u"notLive")
                    row.notLive = it->toInt();
                else
                    qFatal("no card field %s", qPrintable(field));
            }
        }
        rig.wallView.machines()->setRows(rows);
    }
    // The card of a Proxmox guest named "web" that ran when its status was last read, `age`
    // seconds ago, as its driver shows it and the wall makes its card while its looks tell
    // nothing: `why` is "busy" (never sent, the host busy), "refused" (answered with another
    // guest's status) or "unchecked" (its status answered, the check of its identity answered
    // with another guest's). Answers the card's text.
    Q_INVOKABLE QString guest(const QString& key, const QString& why, int age)
    {
        core::proxmox::GuestState running;
        running.running = true;
        running.cpus = 2;
        running.memoryGiB = 2;
        const core::Status read = core::proxmox::statusOf(running, 100, QStringLiteral("pve1"), QStringLiteral("8.2.4"));
        const auto notTaken = [](const QString& what) {
            return base::Error("bad_response", u"Proxmox was asked to " + what
                                                   + u" and answered about another guest; its answer was not taken");
        };
        const core::proxmox::Standing standing =
            why == u"busy"      ? core::proxmox::Standing(base::Error("devozid:not_sent", "Nothing was sent."))
            : why == u"refused" ? core::proxmox::Standing(notTaken(QStringLiteral("look at this guest")))
                                : core::proxmox::Standing(notTaken(QStringLiteral("read this guest's settings")), true);
        const core::Status shown = core::proxmox::standingIn(standing, read, qint64(age) * 1000);
        core::Machine machine;
        machine.id = key;
        machine.name = QStringLiteral("web");
        machine.kind = QStringLiteral("proxmox");
        machine.in_the_clear = false;
        QList<ui::WallModel::Row> rows = rig.wallView.machines()->rows();
        for (ui::WallModel::Row& row : rows) {
            if (row.key == key)
                row = ui::machineCard(machine, &shown, 0, false, {});
        }
        rig.wallView.machines()->setRows(rows);
        return ui::machineCard(machine, &shown, 0, false, {}).text;
    }
    Q_INVOKABLE void favorites(const QStringList& keys, bool available) { rig.wallView.setFavorites(keys, available); }
    Q_INVOKABLE QStringList keysInSight() const { return rig.wallView.keysInSight(); }
    Q_INVOKABLE QStringList acted() const { return rig.pc.kinds(); }
    Q_INVOKABLE QStringList opened() const
    {
        QStringList all;
        for (const QUrl& url : rig.opened)
            all.append(url.toString());
        return all;
    }
    // Picks the machines and starts pressing their reset buttons, four at a time.
    Q_INVOKABLE void runOver(const QStringList& keys)
    {
        rig.wallView.setSelecting(true);
        rig.pick(keys);
        rig.view.openPicked();
        rig.pc.answerSaved({});
        rig.view.choose(QStringLiteral("power:atx_reset"));
        rig.view.answerWith(true, -1, true);
    }
    // The oldest action sent: done, failed, or no answer.
    Q_INVOKABLE void answer(const QString& how)
    {
        if (how == u"ok")
            rig.pc.answer(core::Done{});
        else if (how == u"bad")
            rig.pc.answer(base::Error(QStringLiteral("busy"), QStringLiteral("The KVM is busy.")));
        else
            rig.pc.answer(base::Error(QStringLiteral("timeout"), QStringLiteral("No answer.")));
    }
    Q_INVOKABLE void saved(bool good)
    {
        if (good)
            rig.wallView.orderSaved();
        else
            rig.wallView.orderNotSaved();
    }

private:
    test::ActionsRig rig;
};

class WallSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        drawOnTheGuiThread();
        qml_register_types_Zorv();
        ui::registerVideoTile();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        rig = std::make_unique<WallRig>();
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<WallRig> rig;
};

QUICK_TEST_MAIN_WITH_SETUP(wall, WallSetup)

#include "tst_wall.moc"
