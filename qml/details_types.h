#pragma once

#include "ui/details/alert_picture.h"
#include "ui/details/details_view.h"

#include <QtQml/qqml.h>

// The console's details as its side panel knows them: the window's details view, and the item
// that paints an alert's picture.
struct DetailsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::DetailsView)
    QML_NAMED_ELEMENT(DetailsView)
    QML_UNCREATABLE("The console owns its Details view.")
};

struct AlertPictureForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::AlertPicture)
    QML_NAMED_ELEMENT(AlertPicture)
};
