#pragma once

#include "ui/desktop_look.h"

#include <QtQml/qqml.h>

// The desktop's look reaches QML as the singleton DesktopLook of the module; Theme binds to it.
struct DesktopLookForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::DesktopLook)
    QML_NAMED_ELEMENT(DesktopLook)
    QML_SINGLETON
};
