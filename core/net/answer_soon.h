#pragma once

#include <functional>

class QObject;

namespace zorv::core {

// Runs the function once on a later turn of the context's event loop (a zero-delay single
// shot bound to the context); dropped uncalled when the context goes first. An operation
// whose answer is known at once answers through this, so that no callback ever runs
// before the call that asked for it has returned.
void answerSoon(QObject* context, std::function<void()> work);

} // namespace zorv::core
