#pragma once

#include "ui/actions/actions_view.h"
#include "ui/actions/own_actions_view.h"
#include "ui/notices.h"

#include <QtQml/qqml.h>

// The machine actions' view models as the screens know them; only the program makes them.
struct ActionsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::ActionsView)
    QML_NAMED_ELEMENT(ActionsView)
    QML_UNCREATABLE("The screens are handed this by the program.")
};

struct NoticesForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::Notices)
    QML_NAMED_ELEMENT(Notices)
    QML_UNCREATABLE("The screens are handed their notices by the program.")
};

struct OwnActionsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::OwnActionsView)
    QML_NAMED_ELEMENT(OwnActionsView)
    QML_UNCREATABLE("Created by the application.")
};
