// test-needs: display
// The wall window, its bars and the boxes it opens from them, under Qt Quick Test over the real
// view objects: a wall view with rows of the test's choosing, the window's session, actions and
// control (answering for the machine control as the test says), the saved workspaces, the theme,
// the About model, the settings view and an app lock over a store held in memory.
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "support/quick_setup.h"
#include "support/wall_rows.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/wall/wall_view.h"
#include "ui/windows/workspaces_view.h"

#include <QtQuickTest/quicktest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorv;

class BarsRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* wall READ wall CONSTANT)
    Q_PROPERTY(QObject* actions READ actions CONSTANT)
    Q_PROPERTY(QObject* look READ look CONSTANT)
    Q_PROPERTY(QObject* about READ about CONSTANT)
    Q_PROPERTY(QObject* settings READ settings CONSTANT)
    Q_PROPERTY(QObject* control READ control CONSTANT)
    Q_PROPERTY(QObject* security READ security CONSTANT)
    Q_PROPERTY(QString goodPassword READ goodPassword CONSTANT)
    Q_PROPERTY(int wentOn READ wentOn CONSTANT)
    Q_PROPERTY(QObject* session READ session CONSTANT)
    Q_PROPERTY(QObject* workspaces READ workspaces CONSTANT)
    Q_PROPERTY(int restored READ restored CONSTANT)
    Q_PROPERTY(QObject* adding READ adding CONSTANT)
    Q_PROPERTY(QObject* editing READ editing CONSTANT)

public:
    BarsRig()
        : settings_(dir.filePath(QStringLiteral("settings.json"))),
          look_(settings_, [](int) {}),
          autoStart(core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Bars"), QString())),
          settingsView(*autoStart, settings_)
    {
        settingsView.setSecurity(openLock.lock.get());
        connect(&control_, &ui::ControlView::wentOnSaid, this, [this] { ++wentOn_; });
        // The machine control's part: local input is taken while the machine is held.
        connect(&control_, &ui::ControlView::localInputAsked, this, [this](bool local) {
            ui::ControlView::Face face = control_.face();
            if (!face.on)
                return;
            face.localInput = local;
            control_.setFace(face);
        });
        workspaces_.useAppLock(openLock.lock.get());
        workspaces_.serve([] {
                              core::WallWindow window;
                              window.source = QStringLiteral("pc");
                              return QList<core::WallWindow>{window};
                          },
                          [this](const QList<core::WallWindow>&) {
                              ++restored_;
                              return true;
                          });
    }

    QObject* wall() { return &wall_; }
    QObject* actions() { return &actions_; }
    QObject* look() { return &look_; }
    QObject* about() { return &about_; }
    QObject* settings() { return &settingsView; }
    QObject* control() { return &control_; }
    QObject* security() { return openLock.lock.get(); }
    QString goodPassword() const { return lockrig::goodPassword; }
    int wentOn() const { return wentOn_; }
    QObject* session() { return &session_; }
    QObject* workspaces() { return &workspaces_; }
    int restored() const { return restored_; }
    QObject* adding() { return &adding_; }
    QObject* editing() { return &editing_; }

    // A wall of these machines, the n-th in groups[n] where given; nothing picked, no mode on,
    // every choice back at its start; the lock open; acting on machines allowed or not.
    Q_INVOKABLE void fresh(const QStringList& keys, const QStringList& groups, bool allowed)
    {
        wall_.closeEnlarged();
        wall_.stopArranging();
        wall_.setDisplaying(false);
        wall_.setSelecting(false);
        wall_.setRotating(false);
        wall_.shown()->setShow(QStringLiteral("all"));
        wall_.shown()->setFind(QString());
        wall_.shown()->setGroup(QString());
        wall_.shown()->setOrder(QString());
        wall_.setColumns(0);
        wall_.setPace(1000);
        QList<ui::WallModel::Row> rows;
        for (qsizetype i = 0; i < keys.size(); ++i)
            rows.append(test::wallRow(keys[i], QStringLiteral("online"), i < groups.size() ? groups[i] : QString()));
        wall_.machines()->setRows(rows);
        actions_.setAllowed(allowed);
        actions_.notices()->clear();
        if (openLock.lock->restricted() || !openLock.lock->mode().isEmpty()) {
            openLock.lock->cancel();
            openLock.open();
        }
        wentOn_ = 0;
        control_.setFace({});
        wall_.setLiveStream(0);
        session_.set({});
        session_.setSources({}, QString(), false);
        session_.setSourceTree({});
        for (const QVariant& entry : workspaces_.entries())
            workspaces_.remove(entry.toMap().value(QStringLiteral("value")).toString());
        restored_ = 0;
    }
    // The session at this stage ("address", "signIn", "wall"), with these of its other values:
    // ownWall, address, inContact, awaySince, manages.
    Q_INVOKABLE void sessionAt(const QString& stage, const QVariantMap& more = {})
    {
        ui::SessionView::State state;
        state.stage = stage;
        state.ownWall = more.value(QStringLiteral("ownWall"), false).toBool();
        state.address = more.value(QStringLiteral("address")).toString();
        state.inContact = more.value(QStringLiteral("inContact"), true).toBool();
        state.awaySince = more.value(QStringLiteral("awaySince")).toString();
        state.manages = more.value(QStringLiteral("manages"), false).toBool();
        session_.set(state);
    }
    // The sources the session may choose among, the one shown, and its tree of rows.
    Q_INVOKABLE void sources(bool canChoose, const QString& source = {}, const QVariantList& tree = {})
    {
        session_.setSources({}, source, canChoose);
        session_.setSourceTree(tree);
    }
    // The machine's keyboard and mouse held by this window, or not.
    Q_INVOKABLE void holds(bool on)
    {
        ui::ControlView::Face face;
        face.possible = true;
        face.on = on;
        control_.setFace(face);
    }
    // The edit box's view filled for a KVM of this PC's wall, as the own wall fills it.
    Q_INVOKABLE void editKvm()
    {
        ui::EditKvmView::Kvm kvm;
        kvm.machine = QStringLiteral("0000000a");
        kvm.name = QStringLiteral("Rack A");
        kvm.calledInASentence = QStringLiteral("\"Rack A\"");
        kvm.address = QStringLiteral("10.0.0.5:443");
        kvm.https = true;
        editing_.open(kvm, false);
    }
    // The live picture's stream of the machine shown large.
    Q_INVOKABLE void liveStream(uint stream) { wall_.setLiveStream(stream); }
    // The wall of n online machines in no group.
    Q_INVOKABLE void many(int n)
    {
        QList<ui::WallModel::Row> rows;
        for (int i = 0; i < n; ++i)
            rows.append(test::wallRow(QStringLiteral("pc/m%1").arg(i)));
        wall_.machines()->setRows(rows);
    }
    // Lets the wait after a wrong password run out.
    // The lock asks for the password before saved secrets are exported, as the export boxes ask.
    Q_INVOKABLE bool askExport() { return openLock.lock->approveExport(this, [] {}); }
    Q_INVOKABLE void waitOut()
    {
        const int wait = openLock.lock->retryAfter();
        openLock.wall += wait;
        openLock.steady += wait;
    }
    // A lock of a profile that has no app password yet, as a first start finds it, or of one
    // whose secret store does not hand over what it keeps; another call makes it anew.
    Q_INVOKABLE QObject* newLock(bool unreadable = false)
    {
        firstLock.reset();
        firstStore = std::make_unique<KeptSecrets>();
        firstStore->readFails = unreadable;
        firstStore->namesFail = unreadable;
        firstLock = std::make_unique<ui::AppLock>(&lockrig::quickKey, [] { return qint64(1'800'000'000); }, nullptr,
                                                  *firstStore, QString(), [] { return qint64(1000); });
        // Handed to QML, it stays the rig's.
        QQmlEngine::setObjectOwnership(firstLock.get(), QQmlEngine::CppOwnership);
        return firstLock.get();
    }
    Q_INVOKABLE void diagnosticsOpen(bool works)
    {
        about_.serveDiagnostics([works] { return works; });
    }
    Q_INVOKABLE void diagnosticsRefused(const QString& folder, const QString& why)
    {
        about_.diagnosticsRefused(folder, why);
    }
    Q_INVOKABLE void librariesKeepTheirCaches(const QString& said) { about_.librariesKeepTheirCaches(said); }
    // A key typed into that window, which must be the active one for its shortcuts.
    Q_INVOKABLE void key(QObject* window, int key, int modifiers = 0)
    {
        QTest::keyClick(qobject_cast<QWindow*>(window), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }

private:
    QTemporaryDir dir;
    core::Settings settings_;
    ui::WallView wall_{nullptr, 20000};
    ui::ActionsView actions_;
    ui::Look look_;
    ui::AboutModel about_;
    ui::ControlView control_;
    lockrig::OpenLock openLock;
    std::unique_ptr<core::AutoStart> autoStart;
    ui::SettingsView settingsView;
    std::unique_ptr<KeptSecrets> firstStore;
    std::unique_ptr<ui::AppLock> firstLock;
    int wentOn_ = 0;
    ui::SessionView session_;
    ui::WorkspacesView workspaces_{settings_};
    int restored_ = 0;
    ui::AddKvmView adding_;
    ui::EditKvmView editing_;
};

class BarsSetup : public QuickSetup {
public:
    BarsSetup() : QuickSetup([] { return std::make_unique<BarsRig>(); }) {}
};

QUICK_TEST_MAIN_WITH_SETUP(bars, BarsSetup)

#include "tst_bars.moc"
