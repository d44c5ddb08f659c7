#pragma once

#include "ui/serverfiles/files_view.h"

#include <QtQml/qqml.h>

// A Zorv server's wall as a file, as the export and import boxes know it.
struct FilesViewForeign {
    Q_GADGET
    QML_FOREIGN(zorv::ui::FilesView)
    QML_NAMED_ELEMENT(FilesView)
    QML_UNCREATABLE("The screens are handed this by the program.")
};
