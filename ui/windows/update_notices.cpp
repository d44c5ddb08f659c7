#include "ui/windows/update_notices.h"

#include "core/updates/updates.h"
#include "ui/actions/actions_view.h"
#include "ui/tray/tray_icon.h"
#include "ui/windows/wall_windows.h"

#include <QCoreApplication>

namespace zorv::ui {

void tellUpdateAvailable(const core::Updates& updates, TrayIcon& tray, const WallWindows& windows)
{
    if (!updates.offer())
        return;
    const QString version = updates.offer()->version;
    const auto& source = updates.source();
    const QString sentence = source.target == source.build
        ? QCoreApplication::translate("Updates", "Zorv %1 is available. Open Settings > Updates to review it.").arg(version)
        : QCoreApplication::translate("Updates", "Zorv %1 for Linux on Arm is available. Open Settings > Updates to review it.")
              .arg(version);
    tray.tell(QStringLiteral("Zorv"), sentence, 0);
    for (int index = 0; index < windows.count(); ++index)
        if (ActionsView* actions = windows.actionsOf(index))
            actions->tell(sentence, true);
}

void tellAfterSetup(const WallWindows& windows, const core::Updates& updates)
{
    if (updates.afterSetup().isEmpty() || windows.count() == 0)
        return;
    if (ActionsView* first = windows.actionsOf(0))
        first->tellWhenSeen(updates.afterSetup(), !updates.afterSetupWentWrong());
}

} // namespace zorv::ui
