#pragma once

#include "base/result.h"
#include "core/actions/own_action.h"
#include "core/wall/wall_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace zorv::core {

// Readers of a Zorv server's answers to the actions on its machines. Pure; any thread. Each
// takes an answer whole or refuses it ("bad_answer"; "too_large" for a list over its limit).

base::Result<Done> doneOf(const QByteArray& body);
base::Result<QList<QString>> orderOf(const QByteArray& body);
base::Result<QString> viewOf(const QByteArray& body);
base::Result<QList<SavedAction>> savedActionsOf(const QByteArray& body);
base::Result<QList<WakeTarget>> wakeTargetsOf(const QByteArray& body);
base::Result<QUrl> consoleUrlOf(const QByteArray& body);

} // namespace zorv::core
