#include "core/localwall/vnc_server_sign_in.h"

#include "core/drivers/vnc/vnc_sign_in.h"
#include "core/net/answer_soon.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/driver_paces.h"

#include <QPointer>
#include <QUrl>

namespace zorv::core {

namespace {

// The line's and the handshake's limits of the VNC paces; the session never lives past them.
RfbScreen::Limits limitsOf(const ConsolePace& pace)
{
    RfbScreen::Limits limits;
    limits.lineOpening = pace.lineOpening;
    limits.handshakeTimeout = pace.handshakeTimeout;
    limits.watchInterval = pace.watchInterval;
    limits.lineClosing = pace.lineClosing;
    limits.largestMessage = pace.largestMessage;
    limits.readBacklog = pace.readBacklog;
    limits.lineRoom = pace.lineRoom;
    limits.inputWait = pace.lineOpening + pace.handshakeTimeout;
    limits.name = pace.name;
    return limits;
}

} // namespace

VncServerSignIn::VncServerSignIn(const QString& address, bool knownByCertificate, const QByteArray& certificate,
    const QString& password, const VncPace& pace)
    : address(address)
    , knownByCertificate(knownByCertificate)
    , certificate(certificate)
    , signIn(std::make_unique<VncSignIn>(address, password, pace))
    , pacing(pace.pacing)
{
    if (!password.isEmpty())
        pacingKey = SignInPacing::keyOf(u"login", QUrl(address, QUrl::TolerantMode), QStringView(), password);
    RfbScreen::AskWayIn askWayIn = [this](RfbScreen::Answer given, RfbScreen::StillWanted) {
        RfbScreen::WayIn way;
        way.url = QUrl(this->address);
        way.plainBytes = true;
        way.knownByCertificate = this->knownByCertificate;
        way.certificate = this->certificate;
        way.hasPassword = signIn->hasPassword();
        way.password = signIn->passwordCopy();
        way.beforePassword = [this] { return signIn->beforePassword(); };
        given(std::move(way));
    };
    screen = std::make_unique<RfbScreen>(std::move(askWayIn), [](const auto&, auto) {}, limitsOf(pace.console));
}

VncServerSignIn::~VncServerSignIn()
{
    leave();
}

void VncServerSignIn::leave()
{
    if (!left)
        screen->leave();
    left = true;
}

void VncServerSignIn::identify(std::function<void(base::Result<Identity>)> given)
{
    answer = std::move(given);
    begin();
}

void VncServerSignIn::begin()
{
    if (std::optional<base::Error> refused = signIn->refusal()) {
        SignInPacing& paced = pacing ? *pacing : SignInPacing::shared();
        if (!pacingKey || !paced.anotherUnderWay(*pacingKey))
            return answerSoon(this, [this, refused = *refused] { done(refused); });
        Q_EMIT waitsForAnotherSignIn();
        return paced.callWhenDue(*pacingKey, this, paced.waitLeft(*pacingKey) + 5, [this] { begin(); });
    }
    connect(screen.get(), &RfbScreen::handshakeOver, this, [this] {
        signIn->handshakeOver();
        Identity identity;
        identity.model = QStringLiteral("VNC server");
        identity.version = QStringLiteral("RFB 3.%1").arg(screen->version());
        identity.name = screen->devozidName();
        // The screen is still inside its own step: the answer goes on a later turn.
        answerSoon(this, [this, identity] { done(identity); });
    });
    connect(screen.get(), &ServerConsole::ended, this, [this](const QString& code, const QString& message) {
        signIn->sessionEnded(code);
        if (!code.isEmpty())
            answerSoon(this, [this, error = base::Error(code, message)] { done(error); });
    });
    screen->whenOpen([](base::Result<std::int64_t>) {});
}

void VncServerSignIn::done(base::Result<Identity> result)
{
    std::function<void(base::Result<Identity>)> taken = std::move(answer);
    answer = nullptr;
    leave();
    if (taken)
        taken(std::move(result));
}

} // namespace zorv::core
