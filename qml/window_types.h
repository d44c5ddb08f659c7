#pragma once

#include "ui/alerts/alerts_view.h"
#include "ui/control/control_view.h"
#include "ui/lock/app_lock.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"

#include <QtQml/qqml.h>

// The view objects a wall window is handed, as its QML knows them; only the program makes them.
// The wall's own view models are named in wall_types.h.
struct LookForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::Look)
    QML_NAMED_ELEMENT(Look)
    QML_UNCREATABLE("Created by the application.")
};

struct AppLockForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::AppLock)
    QML_NAMED_ELEMENT(AppLock)
    QML_UNCREATABLE("Created by the application.")
};

struct AboutModelForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::AboutModel)
    QML_NAMED_ELEMENT(AboutModel)
    QML_UNCREATABLE("The About box is handed its model by the program.")
};

struct SettingsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::SettingsView)
    QML_NAMED_ELEMENT(SettingsView)
    QML_UNCREATABLE("Created by the application.")
};

struct AlertsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::AlertsView)
    QML_NAMED_ELEMENT(AlertsView)
    QML_UNCREATABLE("The settings view holds this.")
};

struct ControlViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::ControlView)
    QML_NAMED_ELEMENT(ControlView)
    QML_UNCREATABLE("The window is handed this by the program.")
};
