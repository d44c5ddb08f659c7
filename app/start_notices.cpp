#include "app/start_notices.h"

#include "core/records/setup_overrides.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"
#include "ui/ownwall/own_wall.h"

namespace zorv::ui {

void tellStartNotices(ActionsView& first, core::Settings& settings, const QString& profileSentence,
                      const core::SetupOverrides& overrides)
{
    auto badNews = [&first](const QString& said, bool now) {
        qWarning("Zorv: %s", qUtf8Printable(said));
        if (now)
            first.tell(said, false);
        else
            first.tellWhenSeen(said, false);
    };
    if (const QString remembered = OwnWall::tellRemembered(settings); !remembered.isEmpty())
        badNews(remembered, true);
    if (!profileSentence.isEmpty())
        badNews(profileSentence, true);
    if (const QString warning = overrides.unreadableWarning(); !warning.isEmpty())
        badNews(warning, false);
    for (const QString& warning : overrides.startWarnings(settings.values().kvms))
        badNews(warning, false);
}

} // namespace zorv::ui
