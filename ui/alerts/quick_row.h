#pragma once

#include <QString>

namespace zorv::ui {

// One machine that quick access can offer: its source's key and its key there, and the names
// shown for it.
struct QuickRow {
    QString scope;
    QString machine;
    QString name;
    QString sourceTitle;

    friend bool operator==(const QuickRow&, const QuickRow&) = default;
};

} // namespace zorv::ui
