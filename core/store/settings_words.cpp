#include "core/store/settings_values.h"

#include <QStringList>

namespace zorv::core {

bool isReleaseKey(const QString& text)
{
    return text == u"right-ctrl" || text == u"scroll-lock" || text == u"f12";
}

bool isDecodingChoice(const QString& text)
{
    return text == u"automatic" || text == u"on" || text == u"off";
}

bool isGraphicsCardChoice(const QString& text)
{
    return text == u"most-powerful" || text == u"power-saving" || text == u"windows";
}

bool isSettingsSection(const QString& text)
{
    static const QStringList sections{u"kvms"_qs,   u"actions"_qs,  u"files"_qs,
                                      u"general"_qs, u"video"_qs,   u"alerts"_qs,
                                      u"security"_qs, u"updates"_qs, u"about"_qs};
    return sections.contains(text);
}

} // namespace zorv::core
