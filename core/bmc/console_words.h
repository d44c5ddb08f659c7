#pragma once

#include "base/error.h"

#include <QtCore/QString>

namespace zorv::core {

// The words of a controller console's failures and refusals, as its screen tells them.
namespace consoleWords {

base::Error error(const char* code, const QString& message);
// Why a console line ended, by DeviceLine's end reason.
base::Error lineEnd(int reason);
// The refusal byte of a pass answer, as "The controller refused: ..." says it.
QString refusal(int byte);
// "in a minute" or "in %1 minutes" for a rest, in minutes rounded half up.
QString inMinutes(int ms);

} // namespace consoleWords
} // namespace zorv::core
