// The server's temperatures and fans, from its chassis's Thermal resource or its
// ThermalSubsystem, whose fans are read one at a time within a time budget.
#include "core/drivers/redfish/redfish_device.h"

#include "core/net/answer_soon.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace zorv::core {

namespace {

QString linkAt(const QJsonObject& object, const char* key)
{
    return redfish::pathOf(object.value(QLatin1String(key)).toObject().value(QLatin1String("@odata.id")));
}

} // namespace

struct RedfishDevice::FanWalk {
    QList<redfish::Temperature> temperatures;
    QList<QString> members;
    QList<QString> queue;
    QHash<QString, qint64> readAt;
    QHash<QString, std::optional<redfish::Fan>> read;
    qint64 deadline = 0;
    SensorsAnswer done;
};

bool RedfishDevice::standsAccepted() const
{
    return !acceptedToken.isEmpty() && acceptedToken == answeredToken;
}

void RedfishDevice::sensorPlaces(const std::shared_ptr<Places>& found, std::function<void()> done)
{
    if (found->chassis.isEmpty()) {
        answerSoon(this, std::move(done));
        return;
    }
    read(found->chassis, false, true, 0, [this, found, done = std::move(done)](base::Result<QJsonObject> chassis) {
        if (!chassis.ok()) {
            done();
            return;
        }
        found->thermal = linkAt(chassis.value(), "Thermal");
        const QString subsystem = linkAt(chassis.value(), "ThermalSubsystem");
        if (!found->thermal.isEmpty() || subsystem.isEmpty()) {
            done();
            return;
        }
        read(subsystem, false, true, 0, [found, done](base::Result<QJsonObject> thermal) {
            if (thermal.ok()) {
                found->thermalMetrics = linkAt(thermal.value(), "ThermalMetrics");
                found->fans = linkAt(thermal.value(), "Fans");
            }
            done();
        });
    });
}

void RedfishDevice::sensors(const Places& found, SensorsAnswer done)
{
    if (!found.thermal.isEmpty()) {
        read(found.thermal, false, true, 0, [this, done = std::move(done)](base::Result<QJsonObject> thermal) {
            if (thermal.ok() && standsAccepted())
                done(redfish::temperaturesOf(thermal.value()), redfish::fansOf(thermal.value()));
            else
                done({}, {});
        });
        return;
    }
    auto walk = std::make_shared<FanWalk>();
    walk->deadline = clock.elapsed() + paces.fanWalkTime;
    walk->done = std::move(done);
    if (found.thermalMetrics.isEmpty()) {
        fanStep(walk, found.fans);
        return;
    }
    read(found.thermalMetrics, false, true, 0, [this, walk, fans = found.fans](base::Result<QJsonObject> metrics) {
        if (metrics.ok() && standsAccepted())
            walk->temperatures = redfish::temperatureReadingsOf(metrics.value());
        fanStep(walk, fans);
    });
}

void RedfishDevice::fanStep(const std::shared_ptr<FanWalk>& walk, const QString& collection)
{
    if (collection.isEmpty()) {
        answerSoon(this, [walk] { walk->done(walk->temperatures, {}); });
        return;
    }
    if (clock.elapsed() >= walk->deadline) {
        answerSoon(this, [this, walk] { walk->done(walk->temperatures, keptFans()); });
        return;
    }
    read(collection, false, true, 0, [this, walk](base::Result<QJsonObject> listing) {
        if (!listing.ok() || !standsAccepted()) {
            walk->done(walk->temperatures, keptFans());
            return;
        }
        const QJsonArray members = listing->value(QLatin1String("Members")).toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(members.size(), 40); ++i) {
            const QString path = redfish::pathOf(members.at(i).toObject().value(QLatin1String("@odata.id")));
            if (!path.isEmpty() && !walk->members.contains(path))
                walk->members.append(path);
        }
        walk->queue = walk->members;
        std::stable_sort(walk->queue.begin(), walk->queue.end(), [this](const QString& a, const QString& b) {
            const auto time = [this](const QString& path) {
                const auto seen = fansSeen.constFind(path);
                return seen == fansSeen.constEnd() ? std::numeric_limits<qint64>::min() : seen->readAt;
            };
            return time(a) < time(b);
        });
        nextFan(walk);
    });
}

void RedfishDevice::nextFan(const std::shared_ptr<FanWalk>& walk)
{
    if (!walk->queue.isEmpty() && clock.elapsed() < walk->deadline) {
        const QString path = walk->queue.takeFirst();
        read(path, false, true, 0, [this, walk, path](base::Result<QJsonObject> fan) {
            if (fan.ok() && standsAccepted()) {
                walk->readAt.insert(path, clock.elapsed());
                walk->read.insert(path, redfish::fanOf(fan.value()));
            }
            nextFan(walk);
        });
        return;
    }
    QHash<QString, FanSeen> seen;
    QList<redfish::Fan> fans;
    for (const QString& path : walk->members) {
        if (walk->readAt.contains(path))
            seen.insert(path, FanSeen{walk->readAt.value(path), walk->read.value(path)});
        else if (fansSeen.contains(path))
            seen.insert(path, fansSeen.value(path));
        else
            continue;
        if (seen.value(path).fan)
            fans.append(*seen.value(path).fan);
    }
    fansSeen = seen;
    fanMembers = walk->members;
    answerSoon(this, [walk, fans] { walk->done(walk->temperatures, fans); });
}

QList<redfish::Fan> RedfishDevice::keptFans() const
{
    QList<redfish::Fan> fans;
    for (const QString& path : fanMembers) {
        const auto seen = fansSeen.constFind(path);
        if (seen != fansSeen.constEnd() && seen->fan)
            fans.append(*seen->fan);
    }
    return fans;
}

} // namespace zorv::core
