#pragma once

#include "core/store/machine_ref.h"
#include "core/store/settings_values.h"
#include "ui/alerts/quick_row.h"

#include <QList>
#include <QObject>
#include <QString>

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

class AlertsView;
class AppLock;

// The user's favorite machines and those recently shown large, offered for quick opening.
// Both lists live in the settings; only machines whose source the alerts view follows now are
// offered, the rest stay saved until their source is known again. While the app lock
// restricts, nothing is offered and nothing changes. One object; GUI thread only.
class QuickAccess : public QObject {
    Q_OBJECT

public:
    QuickAccess(core::Settings& settings, AlertsView& alerts, AppLock& lock, QObject* parent = nullptr);

    bool allowed() const;
    bool knows(const core::MachineRef& machine) const;
    QList<QuickRow> favorites() const;
    QList<QuickRow> recentMachines() const;
    bool isFavorite(const core::MachineRef& machine) const;
    void toggleFavorite(const core::MachineRef& machine);
    void noteOpened(const core::MachineRef& machine);
    void clearFavorites();
    void clearRecentMachines();

Q_SIGNALS:
    void changed();
    void problem(const QString& text);

private:
    void refresh();
    QList<QuickRow> offered(const QList<core::MachineRef>& saved) const;
    void save(core::SettingsValues values);

    core::Settings& settings;
    AlertsView& alerts;
    AppLock& lock;
    QList<QuickRow> known;
    bool allowedThen = false;
};

} // namespace zorv::ui
