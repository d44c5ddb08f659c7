#pragma once

#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/discovery_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/ownwall/laid_out_list.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/ownwall/own_kvms_view.h"

#include <QtQml/qqml.h>

// The own wall's view models as the screens know them. The add box makes its own search.
struct AddKvmViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::AddKvmView)
    QML_NAMED_ELEMENT(AddKvmView)
    QML_UNCREATABLE("Each window is handed its add box's view by the program.")
};

struct EditKvmViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::EditKvmView)
    QML_NAMED_ELEMENT(EditKvmView)
    QML_UNCREATABLE("Each window is handed its edit box's view by the program.")
};

struct OwnKvmsViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::OwnKvmsView)
    QML_NAMED_ELEMENT(OwnKvmsView)
    QML_UNCREATABLE("The program makes the one list of this PC's KVMs.")
};

struct DiscoveryViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::DiscoveryView)
    QML_NAMED_ELEMENT(DiscoveryView)
};

struct OwnFilesViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::OwnFilesView)
    QML_NAMED_ELEMENT(OwnFilesView)
    QML_UNCREATABLE("The screens are handed this by the program.")
};

struct LaidOutListForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::LaidOutList)
    QML_NAMED_ELEMENT(LaidOutList)
    QML_UNCREATABLE("The screens are handed this by the program.")
};
