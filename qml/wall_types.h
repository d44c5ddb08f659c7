#pragma once

#include "ui/wall/cards_in_sight.h"
#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"

#include <QtQml/qqml.h>

// The wall's view models as the screens know them; only the program makes the views, the wall
// makes its own window of cards in sight.
struct WallViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::WallView)
    QML_NAMED_ELEMENT(WallView)
    QML_UNCREATABLE("The screens are handed this by the program.")
};

struct WallModelForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::WallModel)
    QML_NAMED_ELEMENT(WallModel)
    QML_UNCREATABLE("A wall view owns it.")
};

struct WallFilterForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::WallFilter)
    QML_NAMED_ELEMENT(WallFilter)
    QML_UNCREATABLE("A wall view owns it.")
};

struct CardsInSightForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::CardsInSight)
    QML_NAMED_ELEMENT(CardsInSight)
};
