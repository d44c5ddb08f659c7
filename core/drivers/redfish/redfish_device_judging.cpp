// Whether the server that answers is the card's: every checked read of its ComputerSystem is
// judged against the card's machine identity before it is used.
#include "core/drivers/redfish/redfish_device.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_console_answers.h"
#include "core/net/answer_soon.h"
#include "core/rules/redfish_paths.h"

#include <QJsonDocument>

namespace zorv::core {

namespace {

const QString zeroForm = QStringLiteral("server:") + QString(32, u'0');

const char* const noNumberTakenText =
    "The server at this address gives a number of its own (its UUID), which this card was not added with, and its "
    "controller lists it at another place than this card's computer was taken at, or has listed several computers, "
    "or this card was told that it is not its server. Nothing is done to it: no power command, no key, no console. "
    "If it is this card's server now, change the card and type its password.";
const char* const unnumberedInDoubtText =
    "The server at this address does not say which it is (its UUID), and its controller lists it at another place "
    "than this card's computer was found at, or has listed several computers, or this card was told that the "
    "computer there is not its server: which of them this card was added for cannot be told. Nothing is done to it: "
    "no power command, no key, no console. If it is this card's server now, change the card and type its password. "
    "Where this card was told that it is not its server: once the server it was added for stands there again, "
    "switch it on from its BMC's own page, then change the card and type its password; or remove the card and add "
    "it again.";

base::Error anotherMachine(const char* text)
{
    return base::Error("another_machine", text);
}

base::Error controllerGivesNoNumber()
{
    return anotherMachine(
        "The controller at this address does not say which it is (the UUID of its Redfish service), and the one this "
        "card was added for did, so it was not sent the password, and nothing is done to it. If it is this card's "
        "server now, change the card and type its password.");
}

} // namespace

void RedfishDevice::checkedRead(const QString& path, bool reach, qint64 until, CheckedAnswer answer)
{
    Ask ask(path);
    ask.reach = reach;
    ask.until = until;
    ask.wantAsSent = {"ETag"};
    request(ask, [this, path, until, answer = std::move(answer)](base::Result<DeviceAsker::Reply> reply) mutable {
        if (!reply.ok()) {
            answer(reply.error(), Checked{});
            return;
        }
        base::Result<QJsonObject> resource = redfish::answerObject(path, reply->status, reply->body);
        if (!resource.ok()) {
            answer(resource.error(), Checked{});
            return;
        }
        const Checked checked{answeredToken, redfish::etagOf(reply->asSent.value("etag"), resource.value())};
        const QString given = redfish::machineOfSystem(resource.value());
        judge(given, answeredToken, path,
              [this, resource = std::move(resource.value()), checked, answer = std::move(answer)](base::Result<bool> verdict) {
                  if (!verdict.ok()) {
                      answer(verdict.error(), Checked{});
                      return;
                  }
                  pacing().forget(sessionKey());
                  answer(resource, checked);
              },
              until);
    });
}

void RedfishDevice::judge(const QString& given, const QByteArray& used, const QString& path,
                          std::function<void(base::Result<bool>)> done, qint64 deadline)
{
    const QString kept = machine;
    const bool onlyHere = places && places->system == path && places->only;
    const bool severalListed = places && !places->only;
    if (kept.isEmpty()) {
        controllerUnder(used, [=, this](QString number, bool ok) {
            if (!machine.isEmpty()) {
                judge(given, used, path, done, deadline);
                return;
            }
            if (given.isEmpty() && !onlyHere) {
                done(base::Error("bad_response",
                    "Which server answers here could not be told: its controller lists several computers, and the "
                    "first of them gives no number of its own (its UUID)"));
                return;
            }
            if (given.isEmpty() && !ok) {
                done(base::Error("bad_response",
                    "Which server answers here could not be told just now: its computer gives no number, and its "
                    "controller's could not be read"));
                return;
            }
            const QString now = (given.isEmpty() ? zeroForm : given) + number;
            if (now == zeroForm) {
                accept(used, path, given.isEmpty(), false, given);
                done(true);
                return;
            }
            machine = now;
            accept(used, path, given.isEmpty(), false, given);
            const bool moved = place != path || amongSeveral != severalListed;
            place = path;
            amongSeveral = severalListed;
            if (!number.isEmpty() && !used.isEmpty())
                rememberSession(used);
            postKnownAs(QString(), now);
            if (moved)
                postFoundAt(now, path, severalListed);
            done(true);
        }, deadline);
        return;
    }

    const auto [serverPart, controllerPart] = redfish::machineOf(kept);
    const bool checked = !controllerPart.isEmpty() && !used.isEmpty() && checkedTokens.contains(used);
    const bool same = !given.isEmpty() && given == serverPart;
    const bool several = amongSeveral || ((checked || same) && severalListed);
    const bool doubt = several || (!place.isEmpty() && place != path);

    std::optional<base::Error> refusal;
    bool ask = false;
    if (serverPart == zeroForm && !controllerPart.isEmpty()) {
        if (!checked)
            refusal = controllerGivesNoNumber();
        else if (!onlyHere)
            refusal = anotherMachine(
                "The controller at this address lists several computers, and which of them this card was added for "
                "cannot be told: its computer gave no number of its own (its UUID) when it was added. Nothing is done "
                "to any of them: no power command, no key, no console.");
        else if (doubt)
            refusal = anotherMachine(given.isEmpty() ? unnumberedInDoubtText : noNumberTakenText);
        else if (place.isEmpty())
            refusal = anotherMachine(
                "Zorv cannot tell whether the server at this address is this card's: the server gave no number of "
                "its own (its UUID) when the card was added, and this card does not keep where its controller lists "
                "its server (a card from Zorv 0.1, or from a file of a wall). Another computer of that controller "
                "cannot be told from it. Nothing is done to it: no power command, no key, no console. The way past "
                "this, whether the server is on or off: if it is this card's server, change the card and type its "
                "password.");
        else
            ask = !given.isEmpty();
    } else if (!given.isEmpty() && !same) {
        refusal = anotherMachine(
            "Another server answers at this address: it gives another number for itself (its UUID) than the server "
            "this card was added for. Nothing is done to it: no power command, no key, no console. If it is this "
            "card's server now, change the card and type its password.");
    } else if (given.isEmpty()) {
        if (!(checked && onlyHere))
            refusal = anotherMachine(
                "The server at this address does not say which it is (its UUID), and the server this card was added "
                "for did. Nothing is done to it: no power command, no key, no console. If it is this card's server "
                "now, change the card and type its password.");
        else if (doubt)
            refusal = anotherMachine(unnumberedInDoubtText);
        else if (place.isEmpty())
            refusal = anotherMachine(
                "Zorv cannot tell whether the server at this address is this card's: it does not say which it is "
                "(its UUID), as a server that is off may not, and this card does not keep where its controller lists "
                "its server (a card from Zorv 0.1, or from a file of a wall). Another computer of that controller "
                "cannot be told from it. Nothing is done to it: no power command, no key, no console. Two ways past "
                "this: switch the server on once another way (from its BMC's own page), and its card finds it by its "
                "UUID and keeps where it is; or, if it is this card's server, change the card and type its password.");
    }

    const QString placeBefore = place;
    const bool severalBefore = amongSeveral;
    if (same)
        place = path;
    amongSeveral = several;
    if (place != placeBefore || amongSeveral != severalBefore)
        postFoundAt(kept, place, amongSeveral);

    if (refusal) {
        base::Error error = refuse(*refusal);
        answerSoon(this, [done = std::move(done), error] { done(error); });
        return;
    }
    accept(used, path, !same, ask, given);
    if (ask) {
        recentlyAsked.removeAll(given);
        recentlyAsked.append(given);
        while (recentlyAsked.size() > 8)
            recentlyAsked.removeFirst();
        lastGood.reset();
        letGoOfTheScreen();
    }
    otherServerError.reset();
    if (!controllerPart.isEmpty() || serverPart != kept || serverPart == zeroForm) {
        answerSoon(this, [done = std::move(done)] { done(true); });
        return;
    }
    controllerUnder(used, [this, kept, used, done = std::move(done)](QString number, bool) {
        if (!number.isEmpty() && machine == kept) {
            machine = kept + number;
            if (!used.isEmpty())
                rememberSession(used);
            postKnownAs(kept, machine);
        } else if (!recordedAs.isEmpty() && machine == kept) {
            postKnownAs(kept, machine);
        }
        done(true);
    }, deadline);
}

void RedfishDevice::accept(const QByteArray& used, const QString& path, bool recheck, bool ask, const QString& given)
{
    acceptedToken = used;
    acceptedSystem = path;
    recheckBeforeActions = recheck;
    identifiedAt = places ? placesListedAt : -1;
    cardAsks = ask;
    askedAbout = ask ? std::optional<QString>(given) : std::nullopt;
}

void RedfishDevice::controllerUnder(const QByteArray& used, std::function<void(QString, bool)> done, qint64 deadline)
{
    if (controllerNumber && !used.isEmpty() && controllerNumber->second == used) {
        answerSoon(this, [done = std::move(done), number = controllerNumber->first] { done(number, true); });
        return;
    }
    auto withRoot = [this, used, done, deadline](const QJsonObject& root) {
        find(false, [this, used, done, deadline, root](base::Result<Places> found) {
            if (!found.ok()) {
                done(QString(), false);
                return;
            }
            const auto keep = [this, used, done](const QString& number) {
                if (answeredToken != used) {
                    done(QString(), false);
                    return;
                }
                controllerNumber = std::make_pair(number, used);
                done(number, true);
            };
            if (found->manager.isEmpty()) {
                keep(QString());
                return;
            }
            read(found->manager, false, true, deadline, [root, keep, done](base::Result<QJsonObject> manager) {
                if (!manager.ok()) {
                    done(QString(), false);
                    return;
                }
                const QString number = redfish::uuidNumberOf(root);
                keep(!number.isEmpty() && redfish::managerNumbersOf(manager.value()).contains(number) ? number : QString());
            });
        });
    };
    if (rootUnderToken && !used.isEmpty() && rootUnderToken->second == used) {
        answerSoon(this, [withRoot, root = rootUnderToken->first] { withRoot(root); });
        return;
    }
    asker.send(rootAsk(), QByteArray(), [this, withRoot, done](base::Result<DeviceAsker::Reply> reply) {
        if (!reply.ok()) {
            countReachFailure(reply.error());
            done(QString(), false);
            return;
        }
        noteAnswered();
        const std::optional<QJsonObject> root = redfish::serviceRootOf(reply->status, reply->body);
        if (!root) {
            done(QString(), false);
            return;
        }
        withRoot(*root);
    });
}

void RedfishDevice::takeItsNumber(const std::shared_ptr<Pressing>& pressing, const QString& asked)
{
    if (!cardAsks || askedAbout != asked) {
        answerThePress(pressing, base::Error("invalid",
            "This card does not ask about that server just now: nothing was changed. Look at the card again."));
        return;
    }
    find(true, [this, pressing, asked](base::Result<Places> found) {
        if (!found.ok()) {
            answerThePress(pressing, found.error());
            return;
        }
        checkedRead(found->system, true, 0, [this, pressing, asked](base::Result<QJsonObject> system, Checked) {
            if (!system.ok()) {
                answerThePress(pressing, system.error());
                return;
            }
            if (!cardAsks || askedAbout != asked) {
                answerThePress(pressing, base::Error("another_machine",
                    "Nothing was changed: the server at this address is not the one its card asked about any more. "
                    "Look at the card again."));
                return;
            }
            const QString before = machine;
            machine = asked + redfish::machineOf(machine).second;
            cardAsks = false;
            askedAbout.reset();
            recentlyAsked.clear();
            lookAgainSoon();
            postKnownAs(before, machine);
            answerThePress(pressing, Done{QStringLiteral("known by its number from now on")});
        });
    });
}

void RedfishDevice::notItsServer(const std::shared_ptr<Pressing>& pressing, const QString& asked)
{
    const bool asking = cardAsks;
    if (!asking && (asked.isEmpty() || !recentlyAsked.contains(asked))) {
        answerThePress(pressing, base::Error("invalid",
            "This card did not ask about that server, or no longer knows that it did: nothing was changed. Until a No "
            "is taken, do not press its buttons: say No again when the card asks, or remove the card."));
        return;
    }
    const bool severalBefore = amongSeveral;
    amongSeveral = true;
    refuse(anotherMachine(asking ? noNumberTakenText : unnumberedInDoubtText));
    if (!severalBefore)
        postFoundAt(machine, place, true);
    lookAgainSoon();
    answerThePress(pressing, Done{QStringLiteral("refused from now on")});
}

base::Error RedfishDevice::refuse(base::Error error)
{
    otherServerError = error;
    acceptedToken.clear();
    acceptedSystem.clear();
    recheckBeforeActions = false;
    identifiedAt = -1;
    cardAsks = false;
    askedAbout.reset();
    places.reset();
    lastGood.reset();
    // Another server's screen is not shown under this card.
    letGoOfTheScreen();
    return error;
}

void RedfishDevice::rememberSession(const QByteArray& used)
{
    checkedTokens.append(used);
    while (checkedTokens.size() > 4)
        checkedTokens.removeFirst();
}

void RedfishDevice::postKnownAs(const QString& given, const QString& now)
{
    // The record still holds the older form it was read with.
    const QString before = recordedAs.isEmpty() ? given : std::exchange(recordedAs, QString());
    answerSoon(this, [this, before, now] { Q_EMIT knownAs(before, now); });
}

void RedfishDevice::postFoundAt(const QString& given, const QString& at, bool several)
{
    const QString identity = recordedAs.isEmpty() ? given : recordedAs;
    answerSoon(this, [this, identity, at, several] { Q_EMIT foundAt(identity, at, several); });
}

} // namespace zorv::core
