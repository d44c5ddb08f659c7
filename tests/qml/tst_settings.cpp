// test-needs: display
// The settings box and its sections under Qt Quick Test, over the real view models: the
// settings view, the theme and the saved actions over one settings file (read back from disk),
// this PC's wall with three KVMs and its list, the alerts view over its incidents file, the About
// list and an app lock over a secret store held in memory.
#include "core/alerts/incidents.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "support/own_wall_rig.h"
#include "support/quick_setup.h"
#include "ui/actions/own_actions_view.h"
#include "ui/alerts/alerts_view.h"
#include "ui/ownwall/own_kvms_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"

#include <QtQuickTest/quicktest.h>

#include <QDateTime>
#include <QFile>
#include <QVariantMap>

#include <memory>

using namespace zorv;

class SettingsRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* settings READ settings CONSTANT)
    Q_PROPERTY(QObject* look READ look CONSTANT)
    Q_PROPERTY(QObject* kvms READ kvms CONSTANT)
    Q_PROPERTY(QObject* about READ about CONSTANT)
    Q_PROPERTY(QObject* security READ security CONSTANT)
    Q_PROPERTY(QObject* actions READ actions CONSTANT)

public:
    SettingsRig()
    {
        core::OwnKvm kvmd;
        kvmd.id = QStringLiteral("00000001");
        kvmd.name = QStringLiteral("Rack PiKVM");
        kvmd.address = QStringLiteral("https://127.0.1.2:9");
        core::OwnKvm jet = kvmd;
        jet.id = QStringLiteral("00000002");
        jet.name = QStringLiteral("Desk JetKVM");
        jet.kind = QStringLiteral("jetkvm");
        jet.address = QStringLiteral("http://127.0.1.3:9");
        core::OwnKvm spare = kvmd;
        spare.id = QStringLiteral("00000003");
        spare.name = QStringLiteral("Spare PiKVM");
        spare.address = QStringLiteral("https://127.0.1.4:9");
        wall.write({kvmd, jet, spare});
        ui::OwnWall& own = wall.open();
        autoStart = core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Settings"), QString());
        settingsView = std::make_unique<ui::SettingsView>(*autoStart, *wall.settings);
        look_ = std::make_unique<ui::Look>(*wall.settings, [](int) {});
        ownActions = std::make_unique<ui::OwnActionsView>(own.wall().actions(),
                                                          [this] { return openLock.lock->restricted(); });
        connect(openLock.lock.get(), &ui::AppLock::changed, ownActions.get(), &ui::OwnActionsView::lockChanged);
        incidents = std::make_unique<core::Incidents>(wall.folder.filePath(QStringLiteral("incidents")),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
        alerts = std::make_unique<ui::AlertsView>(*incidents, *openLock.lock);
        kvms_.watch(&own.wall());
        settingsView->setSecurity(openLock.lock.get());
        settingsView->setSavedActions(ownActions.get());
        settingsView->setAlerts(alerts.get());
    }
    ~SettingsRig() override
    {
        kvms_.watch(nullptr);
        wall.close();
    }

    QObject* settings() { return settingsView.get(); }
    QObject* look() { return look_.get(); }
    QObject* kvms() { return &kvms_; }
    QObject* about() { return &about_; }
    QObject* security() { return openLock.lock.get(); }
    QObject* actions() { return ownActions.get(); }

    // What the settings file on disk holds now, as a new reader of it finds it.
    Q_INVOKABLE QVariantMap readBack() const
    {
        const core::Settings file(wall.path());
        const auto& values = file.values();
        return {{QStringLiteral("theme"), values.theme},
                {QStringLiteral("releaseKey"), values.release_key},
                {QStringLiteral("staysInTray"), values.stay_in_tray},
                {QStringLiteral("tellsNews"), values.tell_news},
                {QStringLiteral("section"), values.settings_section},
                {QStringLiteral("actions"), int(values.actions.size())}};
    }
    // Locks the app lock, or opens it with the good password.
    Q_INVOKABLE void restrict(bool restricted)
    {
        if (restricted)
            openLock.restrict();
        else
            openLock.open();
    }
    // How many secrets the secret store holds.
    Q_INVOKABLE int secretsHeld() const { return int(wall.secrets.entries.size()); }
    // Whether the settings file on disk holds the text anywhere.
    Q_INVOKABLE bool fileHolds(const QString& text) const
    {
        QFile file(wall.path());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
    }
    // Serves the graphics cards this machine would name: the adapter and whether it drives a
    // monitor, for the most powerful, the power-saving and the system's own choice in turn.
    Q_INVOKABLE void serveCards(const QStringList& names, const QVariantList& monitors)
    {
        settingsView->serveCardNames([names](engine::AdapterChoice choice) { return names.value(int(choice)); });
        settingsView->serveCardHasMonitor(
            [monitors](engine::AdapterChoice choice) { return monitors.value(int(choice)).toBool(); });
    }
    // A saved action added elsewhere (another window, a wall file taken in).
    Q_INVOKABLE QString saveElsewhere(const QString& name)
    {
        return ownActions->save(QString(), 0, name, false, QStringLiteral("F5"), QString(), false, false);
    }
    Q_INVOKABLE void takeOff(const QString& key)
    {
        (void)wall.own->wall().remove(key);
    }

private:
    test::OwnWallRig wall;
    lockrig::OpenLock openLock;
    std::unique_ptr<core::AutoStart> autoStart;
    std::unique_ptr<ui::SettingsView> settingsView;
    std::unique_ptr<ui::Look> look_;
    std::unique_ptr<ui::OwnActionsView> ownActions;
    std::unique_ptr<core::Incidents> incidents;
    std::unique_ptr<ui::AlertsView> alerts;
    ui::OwnKvmsView kvms_;
    ui::AboutModel about_;
};

class SettingsSetup : public QuickSetup {
public:
    SettingsSetup() : QuickSetup([] { return std::make_unique<SettingsRig>(); }) {}
};

QUICK_TEST_MAIN_WITH_SETUP(settings, SettingsSetup)

#include "tst_settings.moc"
