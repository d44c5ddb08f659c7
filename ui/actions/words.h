#pragma once

#include <QCoreApplication>
#include <QString>

namespace zorv::ui {

// A text of the machine actions, translated in their context "Actions".
inline QString actionsText(const char* text)
{
    return QCoreApplication::translate("Actions", text);
}

} // namespace zorv::ui
