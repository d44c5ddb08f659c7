#pragma once

#include "base/result.h"

class QString;

namespace zorv::core {

struct OwnAction;

// The keeper of this PC's saved actions. Here: the checks of its entries, which need no
// keeper object and which the settings reader and the wall files use.
class OwnActions {
public:
    // The name rule: a one-line text of at most 60 characters. Answers the cleaned name.
    static base::Result<QString> checkName(const QString& name);
    // "a" or "b", ":", and 16 lower-case hex digits.
    static bool isTextKey(const QString& text);
    // Whether an entry obeys every rule of a stored entry, so the settings reader may take it.
    static bool acceptable(const OwnAction& action);
};

} // namespace zorv::core
