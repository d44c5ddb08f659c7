#include "core/drivers/redfish/redfish_device.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/drivers/redfish/redfish_setup.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"
#include "core/rfb/server_console.h"
#include "core/rules/redfish_paths.h"
#include "core/wall/live.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace zorv::core {

RedfishDevice::Ask::Ask()
{
    limit = 2097152;
    headers = {{"Accept", "application/json"}, {"OData-Version", "4.0"}};
}

RedfishDevice::Ask::Ask(const QString& at) : Ask()
{
    path = at;
}

RedfishDevice::RedfishDevice(Where where, QString given, RedfishPace pace, QObject* parent)
    : OwnDevice(parent),
      address(where.address),
      user(where.user),
      knownByCertificate(where.knownByCertificate),
      certificate(where.certificate),
      givenMachine(where.machine),
      givenPlace(where.place),
      givenAmongSeveral(where.amongSeveral),
      password(given),
      paces(std::move(pace)),
      asker(DeviceAsker::Where{address, knownByCertificate, certificate},
            DeviceAsker::Paces{paces.connect, paces.transfer, paces.wait},
            DeviceAsker::Way{DeviceAsker::Way::Header, "X-Auth-Token"}, this),
      machine(where.machine),
      recordedAs(where.machine.startsWith(u"redfish:") ? where.machine : QString()),
      place(where.place),
      amongSeveral(where.amongSeveral)
{
    // A card saved with the older form of its server's identity keeps it, in the form kept
    // now; one whose identity cannot be turned is taken as not told yet and learns its server.
    if (!recordedAs.isEmpty())
        machine = redfish::machineOfOlderForm(recordedAs);
    clock.given = paces.clock;
    clock.started.start();
    connect(&asker, &DeviceAsker::showedItsCertificate, this, [this](const QByteArray& der) {
        if (!std::exchange(certificateShown, true))
            Q_EMIT showedItsCertificate(der);
    });
}

RedfishDevice::~RedfishDevice()
{
    // The console goes first, before anything it may ask of the device.
    dropTheConsole();
    giveTheWaysUp();
    if (std::any_of(setups.cbegin(), setups.cend(), [](const std::shared_ptr<Setup>& setup) { return setup->changeSent; }))
        qWarning("Zorv: a server was let go of while it started into its BIOS setup: its one-time boot override may be "
                 "set for the next boot, and is cleared on the way out");
    const bool handedOver = handTheSetupsOver();
    // Every press still waiting is answered: whether its command may have been carried out.
    for (const std::shared_ptr<Pressing>& pressing : std::exchange(pressings, {})) {
        base::Error gone = pressing->wentOut
            ? base::Error("timeout", "The connection to the controller was let go of before it was seen whether this "
                                     "was done: it may have been done. Look at the server before pressing again.")
            : base::Error("stopped", "It was not done: the connection to the controller was let go of before it was sent.");
        answerSoon(QCoreApplication::instance(), [pressing, gone] {
            if (auto done = std::exchange(pressing->done, nullptr))
                done(gone);
        });
    }
    handSignInOver();
    // A clearing handed over takes the session with it. While the controller is out of reach
    // its session is left to expire there.
    if (!handedOver && !reachError && !token.isEmpty() && !sessionPath.isEmpty())
        giveSessionBack(sessionPath, token);
}

ControllerGoodbyes* RedfishDevice::goodbyes() const
{
    return paces.goodbyes ? paces.goodbyes.get() : ControllerGoodbyes::instance();
}

void RedfishDevice::giveSessionBack(const QString& path, const QByteArray& held) const
{
    goodbyes()->giveBack(DeviceAsker::Where{address, knownByCertificate, certificate}, paces.connect, path, held,
                         paces.goodbyeTime);
}

Status RedfishDevice::status() const
{
    Status status = shown.value_or(Status{});
    status.picture = false;
    status.screen = screenUsable();
    if (console && !console->pictures().pixels.empty()) {
        status.video.width = console->pictures().width;
        status.video.height = console->pictures().height;
    }
    if (status.can && status.screen) {
        *status.can << QStringLiteral("screen") << QStringLiteral("live");
        if (hasWebConsole || !rfbPath.isEmpty())
            *status.can << QStringLiteral("keys") << QStringLiteral("text") << QStringLiteral("control");
    }
    if (std::optional<base::Error> why = screenTrouble(); why && status.server)
        status.server->no_screen = why->messageText();
    else if (consoleEnded && status.server && status.screen)
        // The console tries again by itself; meanwhile the card says why it shows no picture.
        status.server->no_screen = consoleEnded->messageText();
    if (status.server) {
        if (const std::optional<SetupOverrides::Note> note = setupNotes().find(address, machine))
            status.server->setup_note = SetupOverrides::cardWarning(note->queued);
    }
    if (lastSeen) {
        const qint64 ago = QDateTime::currentSecsSinceEpoch() - *lastSeen;
        status.last_seen_ago = std::int32_t(std::clamp<qint64>(ago, 0, 2000000000));
    }
    return status;
}

bool RedfishDevice::lookDue() const
{
    return !shown || clock.elapsed() >= paceDueAt();
}

std::optional<qint64> RedfishDevice::lookDueIn() const
{
    if (looking || !shown)
        return std::nullopt;
    return std::max<qint64>(0, paceDueAt() - clock.elapsed());
}

qint64 RedfishDevice::paceDueAt() const
{
    // Once more than the pace has passed since the last look ended.
    qint64 due = lookedAt + (showingOld ? paces.staleLookEvery : paces.lookEvery) + 1;
    // While a failure shows, a look before the reach back-off ends would not ask the controller:
    // it would fail at once with the kept error, which would then stand a whole pace more whether
    // or not the controller is back. The look waits for the moment the controller may be asked.
    // (While a good status stands in, its looks keep the stale pace: one of them ages it out.)
    if (reachError && !showingOld)
        due = std::max(due, nextReachCount);
    // The controller answered another request since a look found it unreachable: the card is
    // not left saying so beside "last seen just now" for a whole pace, but looked at again at
    // the stale pace.
    else if (!showingOld && shown && shown->state == QLatin1String("offline") && lastAnswerAt > lookedAt)
        due = std::min(due, lookedAt + paces.staleLookEvery + 1);
    if (!lookAgainAt.isEmpty())
        due = std::min(due, lookAgainAt.first());
    return due;
}

void RedfishDevice::look()
{
    if (looking)
        return;
    looking = true;
    while (!lookAgainAt.isEmpty() && lookAgainAt.first() <= clock.elapsed())
        lookAgainAt.removeFirst();
    if (reachError && clock.elapsed() < nextReachCount) {
        answerSoon(this, [this, error = *reachError] { lookFailed(error); });
        return;
    }
    find(false, [this](base::Result<Places> found) {
        if (!found.ok()) {
            lookFailed(found.error());
            return;
        }
        checkedRead(found->system, true, 0, [this, found = found.value()](base::Result<QJsonObject> system, Checked) {
            if (!system.ok()) {
                lookFailed(system.error());
                return;
            }
            if (cardAsks) {
                const QString says = redfish::itSays(system.value());
                Status question;
                question.state = QStringLiteral("error");
                question.error = {QStringLiteral("another_machine"),
                    QStringLiteral("The server at this address gives a number of its own now (its UUID), and gave none "
                                   "when this card was added. Is it the server you added? Until you answer, nothing but "
                                   "looks goes to it: no power command, no key, no console.") + says};
                question.asks_its_server = true;
                question.asked_about = askedAbout.value_or(QString());
                question.server_says = says.trimmed();
                question.can = QStringList{QStringLiteral("its_server"), QStringLiteral("not_its_server")};
                keepShown(question, false);
                return;
            }
            lookedAtTheOverride(system.value());
            sensors(found, [this, found, system = system.value()](QList<redfish::Temperature> temperatures,
                                                                  QList<redfish::Fan> fans) {
                itself(found, [this, system, temperatures, fans](QString version) {
                    const qint64 now = clock.elapsed();
                    const bool criticalRecently = criticalSeenAt && now - *criticalSeenAt < paces.keepCriticalFor;
                    if (otherServerError) {
                        lookFailed(*otherServerError);
                        return;
                    }
                    redfish::Looked looked =
                        redfish::statusOf(system, temperatures, fans, version, criticalWhat, criticalRecently);
                    if (looked.criticalNow) {
                        criticalSeenAt = now;
                        criticalWhat = *looked.criticalNow;
                    }
                    lastGood = looked.status;
                    lastGoodAt = now;
                    keepShown(looked.status, false);
                });
            });
        });
    });
}

void RedfishDevice::afterLook(int milliseconds, std::function<void(bool)> ended)
{
    if (!looking) {
        answerSoon(this, [ended = std::move(ended)] { ended(false); });
        return;
    }
    struct Once {
        std::function<void(bool)> ended;
        QMetaObject::Connection connection;
    };
    auto once = std::make_shared<Once>();
    once->ended = std::move(ended);
    // True only when the time ran out with the look still under way.
    auto fire = [this, once] {
        QObject::disconnect(once->connection);
        if (auto ended = std::exchange(once->ended, nullptr))
            ended(looking);
    };
    once->connection = connect(this, &OwnDevice::looked, this, fire);
    QTimer::singleShot(std::max(milliseconds, 0), this, fire);
}

void RedfishDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] { answer(QList<WakeTarget>{}); });
}

void RedfishDevice::lookFailed(const base::Error& error)
{
    if (error.is("another_machine")) {
        Status failed;
        failed.state = QStringLiteral("error");
        failed.error = {error.codeText(), error.messageText()};
        keepShown(failed, false);
        return;
    }
    if (error.is("auth_failed") || error.is("no_sign_in") || error.is("bad_response")) {
        stillThere(error);
        return;
    }
    showFailure(error);
}

void RedfishDevice::stillThere(const base::Error& error)
{
    const qint64 now = clock.elapsed();
    if (lastAnswerAt != -1 && now - lastAnswerAt < paces.answeredWithin) {
        showFailure(error);
        return;
    }
    if (reachError && now < nextReachCount) {
        showFailure(*reachError);
        return;
    }
    asker.send(rootAsk(), QByteArray(), [this, error](base::Result<DeviceAsker::Reply> answer) {
        if (!answer.ok()) {
            showFailure(isReachError(answer.error()) ? countReachFailure(answer.error()) : error);
            return;
        }
        noteAnswered();
        showFailure(error);
    });
}

DeviceAsker::Ask RedfishDevice::rootAsk() const
{
    Ask ask(QStringLiteral("/redfish/v1/"));
    ask.timeout = paces.rootTime;
    return ask;
}

void RedfishDevice::showFailure(const base::Error& error)
{
    Status failed;
    const bool trust = error.is("cert_mismatch") || error.is("cert_invalid") || error.is("devozid:tls_damaged");
    if (error.is("auth_failed") || error.is("no_password"))
        failed.state = QStringLiteral("auth");
    else if (trust || error.is("bad_response") || error.is("no_sign_in"))
        failed.state = QStringLiteral("error");
    else
        failed.state = QStringLiteral("offline");
    failed.error = {error.codeText(), error.messageText()};
    // A controller that missed a few looks is still shown as it was last seen, for a while
    // counted from that good look; meanwhile it is looked at at the stale pace. A certificate
    // that is not trusted and a refused password are shown at once.
    if (failed.state != QLatin1String("auth") && !trust && lastGood
        && clock.elapsed() - lastGoodAt < paces.keepGoodFor) {
        keepShown(*lastGood, true);
        return;
    }
    keepShown(failed, false);
}

void RedfishDevice::keepShown(Status status, bool old)
{
    showingOld = old;
    status.picture = false;
    shown = std::move(status);
    looking = false;
    lookedAt = clock.elapsed();
    Q_EMIT looked();
}

RedfishDevice::Told RedfishDevice::told() const
{
    return Told{machine, place, amongSeveral};
}

void RedfishDevice::forgetPacingOf(const Where& where, QStringView secret, const RedfishPace& paces)
{
    SignInPacing& pacing = paces.pacing ? *paces.pacing : SignInPacing::shared();
    pacing.forgetSecret(where.address, where.user, secret);
}

} // namespace zorv::core
