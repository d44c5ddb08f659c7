// test-needs: display
// test-links: x11
// The boxes that write this PC's wall to a file and take a file onto it, under Qt Quick Test:
// the QML files under ownfiles/ drive them over the real own-files view, served by a real own
// wall with its wall-file worker, on their own and in the program's wall window over the
// window's real views (its session, wall, actions, control and the settings with an app lock
// over a store held in memory). The window's file dialogs answer paths in a folder of the
// test's own.
#include "core/support/quick_sealing.h"
#include "support/quick_setup.h"
#include "ui/support/own_wall_rig.h"

#include "support/lock_rig.h"

#include "core/localwall/kvm_password.h"
#include "core/records/own_actions.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/wall/wall_view.h"

#include <QtQuickTest/quicktest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTemporaryDir>

using namespace zorv;

// What the QML tests reach as `rig`: the view, the wall's KVMs and passwords, the dialogs.
class OwnFilesRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::OwnFilesView* files READ filesView CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actionsView CONSTANT)
    // The rest of a wall window's views.
    Q_PROPERTY(QObject* session READ sessionView CONSTANT)
    Q_PROPERTY(QObject* wall READ wallView CONSTANT)
    Q_PROPERTY(QObject* control READ controlView CONSTANT)
    Q_PROPERTY(QObject* look READ lookOf CONSTANT)
    Q_PROPERTY(QObject* about READ aboutModel CONSTANT)
    Q_PROPERTY(QObject* settings READ settingsOf CONSTANT)
public:
    OwnFilesRig()
        : windowSettings(folder.filePath(QStringLiteral("window settings.json")))
        , look(windowSettings, [](int) {})
        , autoStart(core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Files"), QString()))
        , settingsView(*autoStart, windowSettings)
    {
        // The window's settings hold the app lock; the view is not given it, so that what the
        // lock's restriction closes in a window is closed by the window's own rule.
        settingsView.setSecurity(lock.lock.get());
        view.setMomentMs(60);
        view.setFileDoor(ui::FileDoor{[this](const QString&) -> base::Result<QString> {
                                          pressBeside();
                                          return savePath;
                                      },
            [this]() -> base::Result<QString> {
                pressBeside();
                return openPath;
            }});
    }
    ~OwnFilesRig() override
    {
        view.close();
        wall.reset();
    }

    ui::OwnFilesView* filesView() { return &view; }
    ui::ActionsView* actionsView() { return &actions; }
    QObject* sessionView() { return &session; }
    QObject* wallView() { return &wall_; }
    QObject* controlView() { return &control; }
    QObject* lookOf() { return &look; }
    QObject* aboutModel() { return &about; }
    QObject* settingsOf() { return &settingsView; }

    // The window's session at this stage ("address", "signIn", "wall"), on this PC's wall or a
    // server's, at that address.
    Q_INVOKABLE void sessionAt(const QString& stage, bool ownWall, const QString& address = {})
    {
        ui::SessionView::State state;
        state.stage = stage;
        state.ownWall = ownWall;
        state.address = address;
        session.set(state);
    }
    // The app lock comes to restrict the program, or is open again.
    Q_INVOKABLE void restrict() { lock.restrict(); }
    Q_INVOKABLE void unlock()
    {
        if (lock.lock->restricted())
            lock.open();
    }
    // A file of that name in the test's folder, holding the text.
    Q_INVOKABLE bool writeFile(const QString& name, const QString& text)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    // The window's notices: how many, and the text and kind of one; how many wait for the
    // window to be seen.
    Q_INVOKABLE int noticeCount() const { return actions.notices()->rowCount(); }
    Q_INVOKABLE QString noticeText(int at) const
    {
        return actions.notices()->data(actions.notices()->index(at), ui::Notices::TextRole).toString();
    }
    Q_INVOKABLE QString noticeKind(int at) const
    {
        return actions.notices()->data(actions.notices()->index(at), ui::Notices::KindRole).toString();
    }
    Q_INVOKABLE void seen(bool seen) { actions.notices()->setSeen(seen); }
    Q_INVOKABLE int waitingNotices()
    {
        const auto waiting = actions.notices()->takeWaiting();
        for (const auto& [kind, text] : waiting)
            actions.notices()->tellWhenSeen(kind, text);
        return int(waiting.size());
    }

    // A new own wall of a PiKVM with a password and a VNC server, and as many more PiKVMs as
    // asked, serving the view.
    Q_INVOKABLE bool fresh(int more = 0)
    {
        view.close();
        removed.clear();
        wall = std::make_unique<test::OwnWallRig>();
        core::OwnKvm kvmd;
        kvmd.id = QStringLiteral("00000001");
        kvmd.name = QStringLiteral("Rack one");
        kvmd.address = QStringLiteral("https://127.0.0.61");
        core::OwnKvm vnc;
        vnc.id = QStringLiteral("00000002");
        vnc.kind = QStringLiteral("vnc");
        vnc.address = QStringLiteral("vnc://127.0.0.62");
        vnc.user.clear();
        QList<core::OwnKvm> records{kvmd, vnc};
        for (int i = 0; i < more; ++i) {
            core::OwnKvm extra;
            extra.id = QStringLiteral("%1").arg(i + 3, 8, 10, QLatin1Char('0'));
            extra.name = QStringLiteral("Rack %1").arg(i + 3);
            extra.address = QStringLiteral("https://127.0.1.%1").arg(i + 3);
            records.append(extra);
        }
        if (!wall->write(records))
            return false;
        if (!wall->secrets.keep(core::secretNameOf(kvmd.id), *core::passwordBinding(kvmd) + "first secret").ok())
            return false;
        wall->open();
        wall->own->useSealing(test::quickSealing());
        wall->own->serve(view);
        return true;
    }
    // The dialogs answer this file of the test's folder (or nothing, for an empty name).
    Q_INVOKABLE void answer(const QString& name)
    {
        savePath = name.isEmpty() ? QString() : folder.filePath(name);
        openPath = savePath;
    }
    Q_INVOKABLE bool exists(const QString& name) const { return QFile::exists(folder.filePath(name)); }
    Q_INVOKABLE int kvmCount() const { return wall ? int(wall->own->wall().kvms().size()) : -1; }
    Q_INVOKABLE bool removeAll()
    {
        const QList<core::OwnKvm> records = wall->own->wall().kvms();
        for (const core::OwnKvm& record : records) {
            if (!wall->own->wall().remove(record.id).ok())
                return false;
            removed.append(record);
        }
        return true;
    }
    // The KVMs removed are on the wall again (without their passwords), so that a file's
    // entries for them, laid out meanwhile, are refused at taking.
    Q_INVOKABLE bool putBack()
    {
        for (core::OwnKvm record : std::as_const(removed)) {
            record.id.clear();
            if (!wall->own->wall().add(record, QString()).ok())
                return false;
        }
        removed.clear();
        return true;
    }
    // A saved action that types a text.
    Q_INVOKABLE bool addTextAction(const QString& name, const QString& text)
    {
        core::OwnActions::Typed typed;
        typed.name = name;
        typed.kind = core::ActionKind::Text;
        typed.text = text;
        return wall->own->wall().actions().add(typed).ok();
    }
    // Every saved action off the wall, so that a file's may be taken again.
    Q_INVOKABLE bool removeActions()
    {
        core::OwnActions& saved = wall->own->wall().actions();
        for (const core::SavedAction& action : saved.all()) {
            if (!saved.remove(action.id, action.changed).ok())
                return false;
        }
        return true;
    }
    // The next save or open dialog, while it is up, has Esc pressed in the window of the box
    // and a click given beside it, and notes whether the box was still open after both.
    Q_INVOKABLE void pressBesideInTheDialog(QObject* box) { pressedBox = box; }
    Q_INVOKABLE bool stayedOpenInTheDialog() const { return stayedOpen; }
    // The password kept for the KVM of that name, or empty.
    Q_INVOKABLE QString passwordOf(const QString& name) const
    {
        for (const core::OwnKvm& record : wall->own->wall().kvms()) {
            if (record.name == name) {
                const QByteArray stored = wall->secrets.entries.value(core::secretNameOf(record.id));
                return QString::fromUtf8(stored.mid(core::passwordBinding(record)->size()));
            }
        }
        return QString();
    }

private:
    void pressBeside()
    {
        QObject* box = std::exchange(pressedBox, nullptr);
        if (!box)
            return;
        auto* item = qobject_cast<QQuickItem*>(box->property("contentItem").value<QObject*>());
        QQuickWindow* window = item ? item->window() : nullptr;
        if (!window) {
            stayedOpen = false;
            return;
        }
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(3, 3));
        stayedOpen = box->property("opened").toBool();
    }

    QTemporaryDir folder;
    core::Settings windowSettings;
    ui::Look look;
    ui::AboutModel about;
    std::unique_ptr<core::AutoStart> autoStart;
    lockrig::OpenLock lock;
    ui::SettingsView settingsView;
    ui::SessionView session;
    ui::WallView wall_{nullptr, 20000};
    ui::ControlView control;
    QObject* pressedBox = nullptr;
    bool stayedOpen = false;
    QList<core::OwnKvm> removed;
    QString savePath;
    QString openPath;
    std::unique_ptr<test::OwnWallRig> wall;
    mutable ui::ActionsView actions;
    ui::OwnFilesView view;
};

class OwnFilesSetup : public QuickSetup {
public:
    OwnFilesSetup()
        : QuickSetup([] { return std::make_unique<OwnFilesRig>(); })
    {
    }
};

QUICK_TEST_MAIN_WITH_SETUP(own_files_boxes, OwnFilesSetup)

#include "tst_own_files_boxes.moc"
