#pragma once

#include "base/result.h"

#include <QObject>
#include <QString>

namespace zorv::core {
class WindowSlot;
struct WallWindow;
}

namespace zorv::ui {

class WallView;

// How one window looks at its wall (the group shown, the order, the columns and whether it
// turns through the groups by itself), kept in step with the window's saved record: applied
// when the window is made, saved whenever the user changes one, and replaced when a
// workspace is opened. The turns of the groups in display mode are not the user's choice and
// are not saved. GUI thread only.
class WallChoices : public QObject {
    Q_OBJECT
public:
    // view and slot are not owned and outlive the choices. Applies the slot's saved record.
    WallChoices(WallView& view, core::WindowSlot& slot, QObject* parent = nullptr);

    // Writes the choices into the slot's record when they differ from it (the record's
    // source and place unchanged). A failed write is shown to no one and the choices stay in
    // force for this run, but it is answered here.
    base::Result<void> save();
    // A workspace's choices: the wall is brought back to its plain state (not arranging,
    // nothing enlarged or picked, not in display mode, no search or state narrowing), takes
    // the record's group, order, columns and turning, and is saved once.
    base::Result<void> apply(const core::WallWindow& window);

private:
    void groupChosen();

    WallView& view;
    core::WindowSlot& slot;
    QString chosenGroup; // the user's, saved even while the groups take turns
    bool applying = false;
};

} // namespace zorv::ui
