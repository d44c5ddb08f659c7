#pragma once

#include "base/result.h"

#include <QList>

#include <functional>
#include <string_view>

class QByteArray;
class QString;

namespace zorv::core {

// Judgements and words that the drivers of every device family share.

// The device was not reached: "unreachable", "timeout", "dropped", "cert_mismatch" or
// "cert_invalid".
bool isReachError(std::string_view code);
inline bool isReachError(const base::Error& error) { return isReachError(error.code); }

// "no_sign_in": the device does not sign this program in, for the reason given.
base::Error noSignIn(const QString& reason);

// "auth_failed": the device refused the user name or password.
base::Error loginRejected();

// Who waits for a sign-in under way, in the order they came.
using SignInWaiters = QList<std::function<void(base::Result<QByteArray>)>>;
// Adds one more at the end.
void waitForSignIn(SignInWaiters& waiting, std::function<void(base::Result<QByteArray>)> call);

} // namespace zorv::core
