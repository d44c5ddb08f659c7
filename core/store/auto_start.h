#pragma once

#include "base/result.h"

#include <memory>

class QString;

namespace zorv::core {

// The switch "start Zorv when I sign in". Both operations block the calling thread (the GUI
// thread) until the system has answered; neither keeps state, so a change made in the
// system's own settings shows at the next question.
class AutoStart {
public:
    virtual ~AutoStart() = default;
    // Whether the system will start the program at sign-in; false when it cannot tell.
    virtual bool isOn() = 0;
    // Asks the system to start the program at sign-in, or not to; failures are "auto_start".
    virtual base::Result<void> set(bool on) = 0;
};

// The packaged form when the family name is not empty, otherwise the form that keeps an
// autostart entry named for the value name whose command is the program at the path.
std::unique_ptr<AutoStart> makeAutoStart(const QString& programPath, const QString& valueName,
                                         const QString& packageFamilyName);

} // namespace zorv::core
