#pragma once

#include "ui/shell/line_drawing.h"

#include <QtQml/qqml.h>

// The stroked lines every icon and the turning ring are drawn with.
struct LineDrawingForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::LineDrawing)
    QML_NAMED_ELEMENT(LineDrawing)
};
