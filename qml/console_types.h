#pragma once

#include "ui/control/screen_capture.h"

#include <QtQml/qqml.h>

// The screenshot maker that the enlarged console lays over its picture.
struct ScreenCaptureForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::ScreenCapture)
    QML_NAMED_ELEMENT(ScreenCapture)
};
