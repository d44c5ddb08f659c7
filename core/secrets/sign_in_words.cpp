#include "core/secrets/sign_in_words.h"

#include <QByteArray>
#include <QString>

namespace zorv::core {

bool isReachError(std::string_view code)
{
    return code == "unreachable" || code == "timeout" || code == "dropped" || code == "cert_mismatch"
        || code == "cert_invalid";
}

base::Error noSignIn(const QString& reason)
{
    return base::Error(QStringLiteral("no_sign_in"),
                       QStringLiteral("The device does not sign Zorv in (") + reason
                           + QStringLiteral("). It is asked again shortly."));
}

base::Error loginRejected()
{
    return base::Error("auth_failed", "Login rejected - check the username and password");
}

void waitForSignIn(SignInWaiters& waiting, std::function<void(base::Result<QByteArray>)> call)
{
    waiting.append(std::move(call));
}

} // namespace zorv::core
