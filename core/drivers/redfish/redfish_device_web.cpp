// The way into a controller's own web console: its web page signed in to on a connection that
// first proved to reach the card's controller, and the console's pass asked on another such
// connection; with a controller that closes every connection, on a new connection held to the
// certificate under which it proved it twice. Every web session the page hands out is given
// back.
#include "core/drivers/redfish/redfish_device.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"
#include "core/drivers/redfish/redfish_console_answers.h"
#include "core/drivers/redfish/redfish_console_rules.h"
#include "core/drivers/redfish/redfish_web_session.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"
#include "core/rules/redfish_paths.h"

#include <QBuffer>
#include <QCoreApplication>

namespace zorv::core {

namespace {

constexpr qint64 answerLimit = 2097152;

base::Error webLoginRejected()
{
    return base::Error("no_picture", "The controller's web page rejected the saved login: it is not offered again yet");
}

// The session bytes' two halves: the cookie text and the CSRF token.
QList<QPair<QByteArray, QByteArray>> sessionHeaders(const QByteArray& session)
{
    const qsizetype cut = session.indexOf('\n');
    return {{"Accept", "application/json"}, {"Cookie", session.left(cut)}, {"X-CSRFTOKEN", session.mid(cut + 1)}};
}

} // namespace

// One asking for the way into the web console, answered once.
struct RedfishDevice::WayAsking {
    std::function<void(base::Result<ConsoleWay>)> answer;
    QPointer<HttpPostLine> line;
    QByteArray session;
    int repeats = 0;
    // Set once the controller closed a connection it was checked on: every later line of the
    // way is held to the certificate that connection showed.
    std::optional<Closing> closing;
};

// One sign-in to the web page whose POST is out; its answer is judged, and its session given
// back, even when the device has gone meanwhile.
struct RedfishDevice::WebSignIn {
    QPointer<RedfishDevice> device;
    std::weak_ptr<WayAsking> way;
    QPointer<HttpPostLine> line;
    std::shared_ptr<SignInPacing> pacingHeld;
    SignInPacing* pacing = nullptr;
    SignInPacing::Key key;
    SignInPacing::Paces tryParameters;
    SignInPacing::Try tryState;
    DeviceAsker::Where where;
    RedfishPace paces;
};

namespace {

// The session bytes of the web page's answer to a sign-in, or why there are none; the pacing
// learns what the answer says of the password.
base::Result<QByteArray> webSessionOf(auto& in, const base::Result<DeviceAsker::Reply>& answer, bool gone)
{
    SignInPacing& pacing = *in.pacing;
    const bool counted = !gone || pacing.stateOf(in.key).has_value();
    if (!answer.ok()) {
        const base::Error& error = answer.error();
        if (error.is("timeout") || error.is("dropped") || error.is("bad_response")) {
            if (counted)
                pacing.failedToAsk(in.key, in.tryParameters, in.tryState);
        } else {
            pacing.undoTry(in.key, in.tryState);
        }
        return error;
    }
    const DeviceAsker::Reply& reply = answer.value();
    if (std::optional<QByteArray> session = redfish::webSessionOf(reply.status, reply.body, reply.cookies)) {
        pacing.forget(in.key);
        return *std::move(session);
    }
    if (reply.status == 400 || reply.status == 401 || reply.status == 403)
        pacing.wrongPassword(in.key, in.tryParameters);
    else if (counted)
        pacing.failedToAsk(in.key, in.tryParameters, in.tryState);
    return base::Error(QStringLiteral("no_picture"),
                       QStringLiteral("The controller's web page did not sign this user in (HTTP %1)").arg(reply.status));
}

} // namespace

void RedfishDevice::askTheWay(std::function<void(base::Result<ConsoleWay>)> answer)
{
    auto way = std::make_shared<WayAsking>();
    way->answer = std::move(answer);
    wayAskings.append(way);
    if (password.length() == 0) {
        wayFailed(way, base::Error("no_password", "No password saved for this device"));
        return;
    }
    hasConsole(way);
}

bool RedfishDevice::isPending(const std::shared_ptr<WayAsking>& way) const
{
    return wayAskings.contains(way);
}

SignInPacing::Key RedfishDevice::webKey() const
{
    return SignInPacing::keyOf(u"web", address, user, password.view());
}

bool RedfishDevice::webSignInUnderWay() const
{
    return pacing().anotherUnderWay(webKey());
}

void RedfishDevice::newWebLine(const std::shared_ptr<WayAsking>& way)
{
    if (way->line && !(currentWebSignIn && currentWebSignIn->line == way->line))
        way->line->deleteLater();
    way->line = makeSignInLine(way->closing ? way->closing->pin : QByteArray());
}

bool RedfishDevice::goesOnAfterTheCheck(const std::shared_ptr<WayAsking>& way, bool closes,
                                        void (RedfishDevice::*step)(const std::shared_ptr<WayAsking>&))
{
    const Closing here{way->line->shownDigest(), redfish::uuidNumberOf(root)};
    if (way->closing && here.number != way->closing->number) {
        wayFailed(way, base::Error("no_picture",
            "The controller gave another number for itself (the UUID of its Redfish service) on its next connection, "
            "so what its console needs (the sign-in of its web page, the console's pass) is not sent, and the console "
            "is not opened. It is asked again later."));
        return false;
    }
    if (!closes)
        return true;
    if (!way->closing) {
        way->closing = here;
        onceMoreOrGiveUp(way, step);
        return false;
    }
    // Checked twice under that certificate, the controller is sent the step on a connection of
    // its own held to it; without a certificate nothing tells that the one answering there is
    // the one checked.
    if (way->closing->pin.isEmpty()) {
        onceMoreOrGiveUp(way, step);
        return false;
    }
    newWebLine(way);
    return true;
}

void RedfishDevice::hasConsole(const std::shared_ptr<WayAsking>& way)
{
    if (webConsoleKnown && hasWebConsole) {
        serverThenSignIn(way);
        return;
    }
    if (webConsoleKnown) {
        wayFailed(way, base::Error("no_picture", "This controller has no console that Zorv reads yet"));
        return;
    }
    DeviceAsker::Ask probe;
    probe.path = QStringLiteral("/api/kvm/token");
    probe.limit = answerLimit;
    probe.timeout = paces.transfer;
    asker.send(probe, QByteArray(), [this, way](base::Result<DeviceAsker::Reply> got) {
        if (!isPending(way))
            return;
        if (!got.ok()) {
            wayFailed(way, got.error());
            return;
        }
        const int status = got->status;
        if (status == 401) {
            webConsoleKnown = true;
            hasWebConsole = true;
            serverThenSignIn(way);
        } else if (status == 404 || status == 405 || status == 410) {
            webConsoleKnown = true;
            hasWebConsole = false;
            wayFailed(way, base::Error("no_picture", "This controller has no console that Zorv reads yet"));
        } else {
            wayFailed(way, base::Error(QStringLiteral("bad_response"),
                QStringLiteral("The controller did not say whether it has a console (HTTP %1)").arg(status)));
        }
    });
}

void RedfishDevice::serverThenSignIn(const std::shared_ptr<WayAsking>& way)
{
    whichServerForTheConsole(1, [this, way](std::optional<base::Error> wrong) {
        if (!isPending(way))
            return;
        const auto goOn = [this, way] {
            if (const std::optional<base::Error> notThePage = whyNotTheWebPage())
                wayFailed(way, *notThePage);
            else
                webSignIn(way);
        };
        const std::optional<base::Error> notYet = wrong ? std::nullopt : whyNotTheWebPage();
        if (wrong) {
            wayFailed(way, *wrong);
        } else if (notYet && notYet->is("no_stream") && places) {
            // The controller's own resource has not been read yet (the first look is still
            // under way): it is read now, since a way that fails rests the console half a
            // minute before it is opened again.
            itself(*places, [this, way, goOn](const QString&) {
                if (isPending(way))
                    goOn();
            });
        } else if (notYet) {
            wayFailed(way, *notYet);
        } else {
            webSignIn(way);
        }
    });
}

std::optional<base::Error> RedfishDevice::whyNotTheWebPage() const
{
    if (openBmc || !rfbPath.isEmpty())
        return base::Error("no_picture", "This server's controller runs OpenBMC");
    if (controllerKnown || (places && redfish::isAmi(places->root)))
        return std::nullopt;
    return base::Error("no_stream", "Waiting for the controller to say what it is");
}

void RedfishDevice::webSignIn(const std::shared_ptr<WayAsking>& way)
{
    const SignInPacing::Key key = webKey();
    if (pacing().waitLeft(key) < 1) {
        newWebLine(way);
        sameController(way->line, [this, way](base::Result<bool> same, bool closes) {
            if (!isPending(way))
                return;
            if (!same.ok()) {
                wayFailed(way, same.error());
                return;
            }
            if (!goesOnAfterTheCheck(way, closes, &RedfishDevice::webSignIn))
                return;
            if (std::optional<base::Error> why = whyNotTheWebPage()) {
                wayFailed(way, *why);
                return;
            }
            if (currentWebSignIn) {
                waitingForWebSignIn.append(way);
                return;
            }
            const SignInPacing::Key now = webKey();
            if (pacing().waitLeft(now) < 1)
                sendWebSignIn(way);
            else if (webSignInUnderWay())
                afterTheOtherWebSignIn(way);
            else if (pacing().wrongCount(now) < 1)
                wayFailed(way, noSignIn(QStringLiteral("a sign-in to its web page is under way, or the last one came to nothing")));
            else
                wayFailed(way, webLoginRejected());
        });
        return;
    }
    if (webSignInUnderWay())
        afterTheOtherWebSignIn(way);
    else if (pacing().wrongCount(key) < 1)
        wayFailed(way, noSignIn(QStringLiteral("the last sign-in to its web page came to nothing")));
    else
        wayFailed(way, webLoginRejected());
}

void RedfishDevice::afterTheOtherWebSignIn(const std::shared_ptr<WayAsking>& way)
{
    const SignInPacing::Key key = webKey();
    std::weak_ptr<WayAsking> weak = way;
    pacing().callWhenDue(key, this, pacing().waitLeft(key) + 5, [this, weak] {
        const std::shared_ptr<WayAsking> way = weak.lock();
        if (way && isPending(way))
            webSignIn(way);
    });
}

void RedfishDevice::sendWebSignIn(const std::shared_ptr<WayAsking>& way)
{
    auto in = std::make_shared<WebSignIn>();
    in->device = this;
    in->way = way;
    in->line = way->line;
    in->pacingHeld = paces.pacing;
    in->pacing = &pacing();
    in->key = webKey();
    in->tryParameters = tryPaces();
    in->tryState = in->pacing->startTry(in->key, in->tryParameters);
    in->where = DeviceAsker::Where{address, knownByCertificate, certificate};
    in->paces = paces;
    currentWebSignIn = in;

    // The buffer holds the only copy of the body and wipes it when the answer came.
    auto* buffer = new QBuffer(way->line);
    buffer->setData(base::formBody({{"username", user}, {"password", password.view()}}));
    buffer->open(QIODevice::ReadOnly);
    HttpPostLine::Post post;
    post.path = QStringLiteral("/api/session");
    post.type = "application/x-www-form-urlencoded";
    post.body = buffer;
    post.limit = answerLimit;
    post.headers = {{"Accept", "application/json"}};
    way->line->send(post, QByteArray(), [in, buffer](base::Result<DeviceAsker::Reply> answer) {
        buffer->close();
        base::wipe(buffer->buffer());
        RedfishDevice* device = in->device;
        base::Result<QByteArray> session = webSessionOf(*in, answer, !device);
        if (!device) {
            if (in->line)
                in->line->deleteLater();
            if (session.ok())
                giveWebSessionBack(in->where, in->paces, session.value());
            return;
        }
        if (device->currentWebSignIn == in)
            device->currentWebSignIn.reset();
        const std::shared_ptr<WayAsking> way = in->way.lock();
        if (way && device->isPending(way))
            device->webSignInCame(way, std::move(session));
        else if (session.ok())
            giveWebSessionBack(in->where, in->paces, session.value());
        answerSoon(device, [device] {
            for (const std::shared_ptr<WayAsking>& waiting : std::exchange(device->waitingForWebSignIn, {})) {
                if (device->isPending(waiting))
                    device->webSignIn(waiting);
            }
        });
    });
}

void RedfishDevice::webSignInCame(const std::shared_ptr<WayAsking>& way, base::Result<QByteArray> outcome)
{
    if (!outcome.ok()) {
        if (outcome.error().is("line_made_anew"))
            onceMoreOrGiveUp(way, &RedfishDevice::webSignIn);
        else
            wayFailed(way, outcome.error());
        return;
    }
    way->session = std::move(outcome).value();
    way->repeats = 0;
    whichServerForTheConsole(1, [this, way](std::optional<base::Error> wrong) {
        if (!isPending(way))
            return;
        if (wrong)
            wayFailed(way, *wrong);
        else
            consolePass(way);
    });
}

void RedfishDevice::consolePass(const std::shared_ptr<WayAsking>& way)
{
    newWebLine(way);
    sameController(way->line, [this, way](base::Result<bool> same, bool closes) {
        if (!isPending(way))
            return;
        if (!same.ok())
            wayFailed(way, same.error());
        else if (goesOnAfterTheCheck(way, closes, &RedfishDevice::consolePass))
            askThePass(way);
    });
}

void RedfishDevice::askThePass(const std::shared_ptr<WayAsking>& way)
{
    HttpPostLine::Post get;
    get.verb = "GET";
    get.path = QStringLiteral("/api/kvm/token");
    get.limit = answerLimit;
    get.headers = sessionHeaders(way->session);
    way->line->send(get, QByteArray(), [this, way](base::Result<DeviceAsker::Reply> answer) {
        if (isPending(way))
            passCame(way, answer);
    });
}

void RedfishDevice::passCame(const std::shared_ptr<WayAsking>& way, const base::Result<DeviceAsker::Reply>& answer)
{
    if (!answer.ok()) {
        if (answer.error().is("line_made_anew"))
            onceMoreOrGiveUp(way, &RedfishDevice::consolePass);
        else
            wayFailed(way, answer.error());
        return;
    }
    base::Result<redfish::ConsolePass> told = redfish::consolePassOf(answer->status, answer->body);
    if (!told.ok()) {
        wayFailed(way, told.error());
        return;
    }
    ConsoleWay handed;
    handed.address = address;
    handed.knownByCertificate = knownByCertificate;
    handed.certificate = certificate;
    handed.cookies = way->session.left(way->session.indexOf('\n'));
    handed.pass = std::move(told->pass);
    handed.clientIp = std::move(told->clientIp);
    handed.serverIp = std::move(told->serverIp);
    handed.consoleSession = std::move(told->consoleSession);
    if (handed.serverIp.isEmpty()) {
        QString host = address.host(QUrl::FullyDecoded);
        if (address.port() >= 1)
            host += u':' + QString::number(address.port());
        handed.serverIp = host.toUtf8();
    }
    if (canReconnect) {
        handed.reconnect = canReconnect;
        wayHanded(way, std::move(handed));
        return;
    }
    // Whether the controller takes a console session up again; a failure means it does not.
    HttpPostLine* line = makeSignInLine();
    HttpPostLine::Post get;
    get.verb = "GET";
    get.path = QStringLiteral("/api/configuration/project");
    get.limit = answerLimit;
    get.headers = sessionHeaders(way->session);
    line->send(get, QByteArray(), [this, way, line, handed = std::move(handed)](base::Result<DeviceAsker::Reply> answer) mutable {
        line->deleteLater();
        canReconnect = answer.ok() && answer->status == 200 && answer->body.contains("KVM_SESSION_RECONNECT");
        handed.reconnect = canReconnect;
        if (isPending(way))
            wayHanded(way, std::move(handed));
    });
}

void RedfishDevice::wayHanded(const std::shared_ptr<WayAsking>& way, ConsoleWay handed)
{
    ControllerGoodbyes* goodbye = goodbyes();
    auto held = std::make_shared<HeldWebSession>(goodbye->door(),
                                                 DeviceAsker::Where{address, knownByCertificate, certificate},
                                                 paces.connect, std::exchange(way->session, QByteArray()),
                                                 paces.goodbyeTime, goodbye->keepUntilGivenBack());
    handed.giveBack = [held] { held->giveBack(); };
    wayAskings.removeAll(way);
    if (way->line)
        way->line->deleteLater();
    answerSoon(QCoreApplication::instance(), [way, handed = std::move(handed)]() mutable {
        if (auto answer = std::exchange(way->answer, nullptr))
            answer(std::move(handed));
    });
}

void RedfishDevice::wayFailed(const std::shared_ptr<WayAsking>& way, const base::Error& error)
{
    if (!way->session.isEmpty())
        giveWebSessionBack(DeviceAsker::Where{address, knownByCertificate, certificate}, paces,
                           std::exchange(way->session, QByteArray()));
    wayAskings.removeAll(way);
    if (way->line && !(currentWebSignIn && currentWebSignIn->line == way->line))
        way->line->deleteLater();
    answerSoon(QCoreApplication::instance(), [way, error] {
        if (auto answer = std::exchange(way->answer, nullptr))
            answer(error);
    });
}

void RedfishDevice::onceMoreOrGiveUp(const std::shared_ptr<WayAsking>& way,
                                     void (RedfishDevice::*step)(const std::shared_ptr<WayAsking>&))
{
    if (way->repeats++ == 0) {
        (this->*step)(way);
        return;
    }
    wayFailed(way, base::Error("no_picture",
        "The controller closes the connection after every answer, so what its console needs (the sign-in of its web "
        "page, the console's pass) cannot go on the connection its number was asked on: none of it is sent, and the "
        "console is not opened. It is asked again later."));
}

void RedfishDevice::giveTheWaysUp()
{
    // A sign-in whose password is out is not cut: the goodbyes keep it, and its answer gives
    // the session back.
    if (currentWebSignIn && currentWebSignIn->line)
        goodbyes()->adopt(currentWebSignIn->line);
    const base::Error stopped("stopped", "The connection to the controller was let go of before its console could be opened");
    for (const std::shared_ptr<WayAsking>& way : std::exchange(wayAskings, {})) {
        if (!way->session.isEmpty())
            giveWebSessionBack(DeviceAsker::Where{address, knownByCertificate, certificate}, paces,
                               std::exchange(way->session, QByteArray()));
        answerSoon(QCoreApplication::instance(), [way, stopped] {
            if (auto answer = std::exchange(way->answer, nullptr))
                answer(stopped);
        });
    }
    waitingForWebSignIn.clear();
}

} // namespace zorv::core
