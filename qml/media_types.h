#pragma once

#include "ui/media/media_view.h"

#include <QtQml/qqml.h>

// The media box's view model as the screens know it: reached as the actions view's `media`.
struct MediaViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::MediaView)
    QML_NAMED_ELEMENT(MediaView)
    QML_UNCREATABLE("The actions view owns the media box.")
};
