// The secrets a wall file carries (passwords, texts to type, the webhook) are zeroed when the
// last holder of them ends, and the JSON read from a file is zeroed once its entries are taken.
#include "core/wallfile/text_rules.h"
#include "core/wallfile/wall_file.h"

#include "base/wipe.h"

namespace zorv::core::exchange {

DeviceEntry::~DeviceEntry() { base::wipe(password); }

ActionEntry::~ActionEntry() { base::wipe(text); }

AlertSettings::~AlertSettings() { base::wipe(webhook); }

QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

void wipeStrings(json::Value& value)
{
    base::wipe(value.text);
    for (json::Value& item : value.items)
        wipeStrings(item);
    for (json::Member& member : value.members) {
        base::wipe(member.key);
        wipeStrings(member.value);
    }
}

} // namespace zorv::core::exchange
