#include "core/drivers/vnc/vnc_sign_in.h"

#include "core/wall/driver_paces.h"

#include <QUrl>

#include <algorithm>

namespace zorv::core {

namespace {

base::WipedText wipedCopy(QStringView text)
{
    QString copy = text.toString();
    return base::WipedText(copy);
}

SignInPacing& pacingOf(const VncPace& pace)
{
    return pace.pacing ? *pace.pacing : SignInPacing::shared();
}

} // namespace

VncSignIn::VncSignIn(const QString& address, const QString& password, const VncPace& pace)
    : pace(pace), password(wipedCopy(password))
{
    if (!this->password.isEmpty()) {
        pacingKey = SignInPacing::keyOf(u"login", QUrl(address, QUrl::TolerantMode), QStringView(),
            this->password.view());
    }
}

base::WipedText VncSignIn::passwordCopy() const
{
    return wipedCopy(password.view());
}

SignInPacing& VncSignIn::pacing() const
{
    return pacingOf(pace);
}

SignInPacing::Paces VncSignIn::paces() const
{
    // A try of the pacing needs a time of its own: without one, a try that is still waiting
    // for the server's verdict could not be told apart from a new one. A try lasts at most as
    // long as the line's opening and the handshake.
    const std::int64_t tryTime = pace.signInFloor > 0
        ? pace.signInFloor
        : std::int64_t(pace.console.lineOpening) + pace.console.handshakeTimeout;
    return SignInPacing::Paces{pace.signInWrongPasswordWait, pace.signInRetryWait, tryTime};
}

std::optional<base::Error> VncSignIn::refusal() const
{
    if (!pacingKey)
        return std::nullopt;
    const SignInPacing& paced = pacing();
    if (paced.anotherUnderWay(*pacingKey))
        return base::Error("no_stream", "Waiting for another sign-in to the VNC server to be answered");
    if (paced.waitLeft(*pacingKey) <= 0)
        return std::nullopt;
    if (paced.wrongCount(*pacingKey) <= 0)
        return base::Error("timeout", "The VNC server did not answer its password: it is asked again later");
    return base::Error("auth_failed", "Login rejected - check the username and password");
}

base::Result<void> VncSignIn::beforePassword()
{
    if (std::optional<base::Error> refused = refusal())
        return *refused;
    if (pacingKey)
        pendingTry = pacing().startTry(*pacingKey, paces());
    return {};
}

void VncSignIn::handshakeOver()
{
    if (pendingTry) {
        pendingTry.reset();
        pacing().forget(*pacingKey);
    }
}

VncSignIn::Ended VncSignIn::sessionEnded(const QString& code)
{
    Ended ended;
    if (pendingTry) {
        const SignInPacing::Try tried = *pendingTry;
        pendingTry.reset();
        ended.wait = code == u"auth_failed" ? pacing().wrongPassword(*pacingKey, paces())
                                            : pacing().failedToAsk(*pacingKey, paces(), tried);
    }
    const bool handed = wayHanded;
    wayHanded = false;
    ended.answered = handed && (code == u"auth_failed" || code == u"no_password");
    if (code == u"auth_failed" && pacingKey)
        ended.wait = std::max<std::int64_t>(ended.wait, pacing().waitLeft(*pacingKey));
    return ended;
}

void VncSignIn::forget(const QString& address, const QString& password, const VncPace& pace)
{
    pacingOf(pace).forgetSecret(QUrl(address, QUrl::TolerantMode), QString(), password);
}

} // namespace zorv::core
