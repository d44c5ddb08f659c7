// test-needs: display
// test-links: x11
// The boxes that write this PC's wall to a file and take a file onto it, under Qt Quick Test:
// the QML files under ownfiles/ drive them over the real own-files view, served by a real own
// wall with its wall-file worker. The window's file dialogs answer paths in a folder of the
// test's own.
#include "core/support/quick_sealing.h"
#include "support/quick_setup.h"
#include "ui/support/own_wall_rig.h"

#include "core/localwall/kvm_password.h"
#include "ui/actions/actions_view.h"
#include "ui/ownwall/own_files_view.h"

#include <QtQuickTest/quicktest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace zorv;

// What the QML tests reach as `rig`: the view, the wall's KVMs and passwords, the dialogs.
class OwnFilesRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::OwnFilesView* files READ filesView CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actionsView CONSTANT)
public:
    OwnFilesRig()
    {
        view.setMomentMs(60);
        view.setFileDoor(ui::FileDoor{[this](const QString&) -> base::Result<QString> { return savePath; },
            [this]() -> base::Result<QString> { return openPath; }});
    }
    ~OwnFilesRig() override
    {
        view.close();
        wall.reset();
    }

    ui::OwnFilesView* filesView() { return &view; }
    ui::ActionsView* actionsView() { return &actions; }

    // The window's notices: how many, and the text and kind ("ok", "error", "info") of one;
    // whether one of them waits for the window to be seen.
    Q_INVOKABLE int noticeCount() const { return actions.notices()->rowCount(); }
    Q_INVOKABLE QString noticeText(int at) const
    {
        return actions.notices()->data(actions.notices()->index(at), ui::Notices::TextRole).toString();
    }
    Q_INVOKABLE QString noticeKind(int at) const
    {
        const int kind = actions.notices()->data(actions.notices()->index(at), ui::Notices::KindRole).toInt();
        return kind == ui::Notices::Ok ? QStringLiteral("ok") : kind == ui::Notices::Error ? QStringLiteral("error")
                                                                                             : QStringLiteral("info");
    }
    Q_INVOKABLE void seen(bool seen) { actions.notices()->setSeen(seen); }
    Q_INVOKABLE int waitingNotices()
    {
        const auto waiting = actions.notices()->takeWaiting();
        for (const auto& [kind, text] : waiting)
            actions.notices()->tellWhenSeen(kind, text);
        return int(waiting.size());
    }

    // A new own wall of a PiKVM with a password and a VNC server, serving the view.
    Q_INVOKABLE bool fresh()
    {
        view.close();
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
        if (!wall->write({kvmd, vnc}))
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
        }
        return true;
    }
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
    QTemporaryDir folder;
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
