// The walk from the service root to the card's ComputerSystem, its chassis and its manager.
#include "core/drivers/redfish/redfish_device.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_walk.h"
#include "core/json/json_short_text.h"
#include "core/net/answer_soon.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

namespace zorv::core {

namespace {

const QString zeroForm = QStringLiteral("server:") + QString(32, u'0');

base::Error listsNoComputer()
{
    return base::Error("bad_response", "The controller lists no computer");
}

using redfish::linkIn;

} // namespace

struct RedfishDevice::ComputerSearch {
    QList<QString> paths;
    QString first;
    QString machine;
    std::optional<base::Error> failure;
    QString found;
    qint64 listedAt = 0;
    std::function<void(base::Result<Listed>)> done;
};

void RedfishDevice::find(bool again, std::function<void(base::Result<Places>)> answer)
{
    if (!again && places && clock.elapsed() - placesListedAt < paces.placesFreshFor) {
        answerSoon(this, [answer = std::move(answer), copy = *places] { answer(copy); });
        return;
    }
    refusedPaths.clear();
    read(QStringLiteral("/redfish/v1/"), true, false, 0, [this, answer = std::move(answer)](base::Result<QJsonObject> root) mutable {
        if (!root.ok()) {
            answer(root.error());
            return;
        }
        whichComputer(root.value(), [this, root = root.value(), answer = std::move(answer)](base::Result<Listed> listed) mutable {
            if (!listed.ok()) {
                answer(listed.error());
                return;
            }
            placesOf(root, listed->path, listed->only, listed->listedAt, std::move(answer));
        });
    });
}

void RedfishDevice::whichComputer(const QJsonObject& root, std::function<void(base::Result<Listed>)> answer)
{
    const QString collection = linkIn(root.value(QLatin1String("Systems")));
    if (collection.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] { answer(listsNoComputer()); });
        return;
    }
    read(collection, true, false, 0, [this, answer = std::move(answer)](base::Result<QJsonObject> listing) mutable {
        if (!listing.ok()) {
            answer(listing.error());
            return;
        }
        const qint64 listedAt = clock.elapsed();
        redfish::ListedComputers listed = redfish::listedComputers(listing.value());
        if (listed.first.isEmpty()) {
            answer(listsNoComputer());
            return;
        }
        const QString first = listed.first;
        const bool only = listed.only;
        const QString sought = redfish::machineOf(machine).first;
        if (only || !sought.startsWith(QLatin1String("server:")) || sought == zeroForm) {
            answer(Listed{first, only, listedAt});
            return;
        }
        auto search = std::make_shared<ComputerSearch>();
        search->paths = std::move(listed.paths);
        search->first = first;
        search->machine = sought;
        search->listedAt = listedAt;
        search->done = std::move(answer);
        nextComputer(search);
    });
}

void RedfishDevice::nextComputer(const std::shared_ptr<ComputerSearch>& search)
{
    if (search->paths.isEmpty()) {
        if (!search->found.isEmpty()) {
            if (search->failure && !place.isEmpty() && place != search->found)
                search->done(*search->failure);
            else
                search->done(Listed{search->found, false, search->listedAt});
        } else if (search->failure) {
            search->done(*search->failure);
        } else {
            search->done(Listed{search->first, false, search->listedAt});
        }
        return;
    }
    const QString path = search->paths.takeFirst();
    request(Ask(path), [this, search, path](base::Result<DeviceAsker::Reply> reply) {
        if (!reply.ok()) {
            search->done(reply.error());
            return;
        }
        const base::Result<QJsonObject> member = redfish::answerObject(path, reply->status, reply->body);
        if (!member.ok()) {
            if (!search->failure)
                search->failure = member.error();
            nextComputer(search);
            return;
        }
        if (redfish::machineOfSystem(member.value()) == search->machine) {
            if (!search->found.isEmpty()) {
                search->done(refuse(base::Error("another_machine",
                    "The controller at this address lists more than one computer that gives the number (UUID) of the "
                    "server this card was added for, as boards whose maker gave them one number for all may: which of "
                    "them is this card's cannot be told. Nothing is done to any of them: no power command, no key, no "
                    "console.")));
                return;
            }
            search->found = path;
        }
        nextComputer(search);
    });
}

void RedfishDevice::placesOf(const QJsonObject& root, const QString& system, bool only, qint64 listedAt,
                             std::function<void(base::Result<Places>)> answer)
{
    read(system, true, false, 0, [this, root, system, only, listedAt, answer = std::move(answer)](
                                     base::Result<QJsonObject> read) mutable {
        if (!read.ok()) {
            answer(read.error());
            return;
        }
        auto found = std::make_shared<Places>();
        found->root = root;
        found->system = system;
        found->only = only;
        found->updateService = linkIn(root.value(QLatin1String("UpdateService")));
        const redfish::SystemLinks links = redfish::systemLinks(read.value());
        found->chassis = links.chassis;
        found->manager = links.manager;
        auto end = [this, found, listedAt, answer = std::move(answer)]() mutable {
            sensorPlaces(found, [this, found, listedAt, answer = std::move(answer)] {
                if (!places || listedAt >= placesListedAt) {
                    places = *found;
                    placesListedAt = listedAt;
                }
                answer(*found);
            });
        };
        auto manager = [this, found, root, end = std::move(end)]() mutable {
            if (!found->manager.isEmpty()) {
                end();
                return;
            }
            firstOf(root.value(QLatin1String("Managers")), false, [found, end = std::move(end)](base::Result<QString> path) mutable {
                if (path.ok())
                    found->manager = path.value();
                end();
            });
        };
        if (!found->chassis.isEmpty()) {
            manager();
            return;
        }
        firstOf(root.value(QLatin1String("Chassis")), false, [found, manager = std::move(manager)](base::Result<QString> path) mutable {
            if (path.ok())
                found->chassis = path.value();
            manager();
        });
    });
}

void RedfishDevice::firstOf(const QJsonValue& link, bool reach, std::function<void(base::Result<QString>)> answer)
{
    const QString path = linkIn(link);
    if (path.isEmpty()) {
        answerSoon(this, [answer = std::move(answer)] { answer(QString()); });
        return;
    }
    read(path, reach, !reach, 0, [answer = std::move(answer)](base::Result<QJsonObject> collection) {
        if (!collection.ok()) {
            answer(collection.error());
            return;
        }
        answer(redfish::firstMemberOf(collection.value()));
    });
}

void RedfishDevice::itself(const Places& found, std::function<void(QString)> answer)
{
    const qint64 now = clock.elapsed();
    if (versionReadAt && now - *versionReadAt < paces.placesFreshFor) {
        answerSoon(this, [answer = std::move(answer), version = cachedVersion] { answer(version); });
        return;
    }
    if (found.manager.isEmpty()) {
        versionReadAt = now;
        learnTheConsole(std::nullopt);
        answerSoon(this, [answer = std::move(answer), version = cachedVersion] { answer(version); });
        return;
    }
    read(found.manager, false, true, 0, [this, found, answer = std::move(answer)](base::Result<QJsonObject> manager) mutable {
        const auto judged = [this] { return !acceptedToken.isEmpty() && answeredToken == acceptedToken; };
        if (!manager.ok() || !judged()) {
            versionReadAt = clock.elapsed() + paces.versionRetryAfter - paces.placesFreshFor;
            answer(cachedVersion);
            return;
        }
        learnTheConsole(manager.value());
        versionOf(manager.value(), found.manager, found.updateService, judged,
                  [this, answer = std::move(answer)](QString version) {
            cachedVersion = version;
            versionReadAt = clock.elapsed();
            answer(version);
        });
    });
}

void RedfishDevice::identify(std::function<void(base::Result<Identity>)> answer)
{
    auto done = std::make_shared<std::function<void(base::Result<Identity>)>>(std::move(answer));
    auto finish = [this, done](base::Result<Identity> result) {
        answerSoon(this, [done, result = std::move(result)] {
            if (auto told = std::exchange(*done, nullptr))
                told(result);
        });
    };
    find(false, [this, finish](base::Result<Places> found) {
        if (!found.ok()) {
            finish(found.error());
            return;
        }
        checkedRead(found->system, true, 0, [this, finish, found = found.value()](base::Result<QJsonObject> system, Checked checked) {
            if (!system.ok()) {
                finish(system.error());
                return;
            }
            if (cardAsks) {
                finish(base::Error("another_machine",
                    "Its card asks whether the server at this address, which gives a number of its own now (its "
                    "UUID), is the server the card was added for. Answer on the card, or type its password here to "
                    "take the server that answers now."));
                return;
            }
            Identity identity;
            identity.model = redfish::firstFilledIn({system->value(QLatin1String("Model")), system->value(QLatin1String("Manufacturer"))});
            identity.hostName = redfish::firstFilledIn({system->value(QLatin1String("HostName"))});
            const QString given = redfish::machineOfSystem(system.value());
            const QString kept = redfish::machineOf(machine).first;
            if (!given.isEmpty())
                identity.machine = given;
            else if (kept.isEmpty() || kept == zeroForm)
                identity.machine = QString();
            if (found.manager.isEmpty()) {
                finish(identity);
                return;
            }
            read(found.manager, false, true, 0, [this, finish, identity, found, token = checked.token](
                                                    base::Result<QJsonObject> manager) mutable {
                const auto same = [this, token] { return answeredToken == token; };
                if (!manager.ok() || !same()) {
                    finish(identity);
                    return;
                }
                versionOf(manager.value(), found.manager, found.updateService, same,
                          [finish, identity](QString version) mutable {
                    identity.version = version;
                    finish(identity);
                });
            });
        });
    });
}

} // namespace zorv::core
