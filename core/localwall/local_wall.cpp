#include "core/localwall/local_wall.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/rules/kvm_address.h"
#include "core/localwall/kvm_password.h"
#include "core/net/answer_soon.h"
#include "core/records/own_actions.h"
#include "core/secrets/secret_store.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/live.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <utility>

namespace zorv::core {

LocalWall::LocalWall(Settings& settingsStore, SecretStore& secretStore, DriverPaces driverPaces, QObject* parent)
    : LocalWall(settingsStore, secretStore, std::move(driverPaces), Own{}, parent)
{
}

LocalWall::LocalWall(Settings& settingsStore, SecretStore& secretStore, DriverPaces driverPaces, Own ownPaces,
    QObject* parent)
    : QObject(parent)
    , settings(settingsStore)
    , secrets(secretStore)
    , saved(std::make_unique<OwnActions>(settingsStore, secretStore))
    , watch(std::make_unique<ScreenWatch>(ownPaces.watch))
    , paces(std::move(driverPaces))
    , own(std::move(ownPaces))
{
    started.start();
    connect(saved.get(), &OwnActions::changed, this, &LocalWall::changed);
    watch->start([wall = QPointer<LocalWall>(this)] {
        return wall ? wall->watchedMachines() : QList<ScreenWatch::Watched>();
    });

    const QList<OwnKvm> records = settings.values().kvms;
    KeptPasswords kept(secrets);
    for (const OwnKvm& record : records) {
        if (const OwnKvm* twin = notedTwinOf(record.id)) {
            hold(record, base::WipedText(), false);
            Held& held = *holders.back();
            held.heldForTwin = true;
            held.lastFailure = mayBeTheSameDeviceError(*twin);
            continue;
        }
        // A value still holding two secrets keeps only this record's from now on; when that
        // write fails, the value stays as it was.
        QByteArray stored = kept.take(record.id);
        if (twoSecretsOf(stored)) {
            if (std::optional<QByteArray> mine = boundSecretFor(record, stored)) {
                if (secrets.keep(secretNameOf(record.id), *mine))
                    stored = *mine;
                base::wipe(*mine);
            }
        }
        // A device spoken to in the clear, or never asked, is asked again at every start
        // before its password goes anywhere.
        const bool trusted = isEncryptedAddress(record) && (record.asked || record.kind == QLatin1String("proxmox"));
        hold(record, trusted ? passwordFor(record, stored) : base::WipedText(), trusted);
        base::wipe(stored);
    }

    tidyTimer.setInterval(30000);
    connect(&tidyTimer, &QTimer::timeout, this, [this] {
        for (const auto& held : holders) {
            if (held->driver)
                held->driver->tidy();
        }
    });
    tidyTimer.start();
    writeTimer.setSingleShot(true);
    connect(&writeTimer, &QTimer::timeout, this, [this] {
        const base::Result<void> written = settings.saveIfChanged();
        if (!written)
            Q_EMIT notSaved(written.error().codeText(), written.error().messageText());
    });
    tellTimer.setSingleShot(true);
    connect(&tellTimer, &QTimer::timeout, this, &LocalWall::cameToSomething);
    looksTimer.setSingleShot(true);
    looksTimer.setTimerType(Qt::PreciseTimer);
    connect(&looksTimer, &QTimer::timeout, this, &LocalWall::beginDueLooks);
}

LocalWall::~LocalWall()
{
    (void)settings.saveIfChanged();
    for (const auto& held : holders) {
        held->live.reset();
        delete held->driver;
        held->driver = nullptr;
    }
    for (const QPointer<QObject>& gone : std::exchange(goingAway, {}))
        delete gone.data();
}

void LocalWall::goLater(QObject* object)
{
    if (goingAway.size() > 2 * goingAwayKept + 16) {
        goingAway.removeIf([](const QPointer<QObject>& gone) { return gone.isNull(); });
        goingAwayKept = goingAway.size();
    }
    goingAway.append(object);
    object->deleteLater();
}

void LocalWall::useClock(Clock newClock)
{
    clock = std::move(newClock);
    ownSchedule = clock ? std::make_unique<Schedule>(clock, this) : nullptr;
}

qint64 LocalWall::now() const
{
    return clock ? clock() : started.elapsed();
}

LocalWall::Held* LocalWall::heldOf(const QString& id) const
{
    return heldById.value(id, nullptr);
}

const OwnKvm* LocalWall::recordOf(const QString& id) const
{
    for (const OwnKvm& record : settings.values().kvms) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

const QList<OwnKvm>& LocalWall::kvms() const
{
    return settings.values().kvms;
}

base::WipedText LocalWall::readPassword(const OwnKvm& record)
{
    QByteArray stored = secrets.find(secretNameOf(record.id));
    base::WipedText password = passwordFor(record, stored);
    base::wipe(stored);
    return password;
}

void LocalWall::hold(const OwnKvm& record, const base::WipedText& password, bool asked)
{
    if (ending)
        return;
    auto held = std::make_unique<Held>();
    held->id = record.id;
    held->asked = asked;
    makeDriverFor(*held, record, password);
    if (!heldById.contains(held->id))
        heldById.insert(held->id, held.get());
    holders.push_back(std::move(held));
}

void LocalWall::makeDriverFor(Held& held, const OwnKvm& record, const base::WipedText& password)
{
    base::Result<std::unique_ptr<OwnDevice>> made = makeDriver(record, password, paces, held.kept);
    if (!made) {
        // This copy has no driver for the family: the device is never asked, and says why.
        held.asked = false;
        held.noDriver = true;
        held.lastFailure = made.error();
        return;
    }
    held.noDriver = false;
    held.driver = std::move(made).value().release();
    listenTo(held);
}

void LocalWall::letGo(Held& held, const base::Error& error)
{
    std::map<quint64, std::function<void(base::Error)>> owed;
    owed.swap(held.owed);
    auto found = looksAsked.find(held.id);
    if (found != looksAsked.end() && !lookQueue.contains(held.id)) {
        QList<std::function<void()>> waiters = std::move(found->waiters);
        looksAsked.erase(found);
        answerSoon(this, [waiters] {
            for (const auto& waiter : waiters)
                waiter();
        });
    }
    for (auto& entry : owed)
        answerSoon(this, [call = std::move(entry.second), error] { call(error); });
    if (held.live) {
        held.live->end(error);
        goLater(held.live.release());
    }
    if (held.driver) {
        held.driver->disconnect(this);
        goLater(held.driver);
        held.driver = nullptr;
    }
}

void LocalWall::listenTo(Held& held)
{
    OwnDevice* driver = held.driver;
    if (!driver)
        return;
    const QString id = held.id;
    connect(driver, &OwnDevice::showedItsCertificate, this, [this, id, driver](QByteArray certificate) {
        const Held* now = heldOf(id);
        if (now && now->driver == driver)
            (void)keepCertificatePem(id, certificate);
    }, Qt::QueuedConnection);
    if (auto* redfish = qobject_cast<RedfishDevice*>(driver)) {
        // What the driver learned of its server goes to the record on a later turn.
        connect(redfish, &RedfishDevice::knownAs, this, [this, id, driver](const QString& before, const QString& now) {
            (void)learnMachine(id, driver, before, now);
        }, Qt::QueuedConnection);
        connect(redfish, &RedfishDevice::foundAt, this,
            [this, id, driver](const QString& machine, const QString& place, bool amongSeveral) {
                (void)learnServerPlace(id, driver, machine, ServerPlace{place, amongSeveral});
            }, Qt::QueuedConnection);
    }
    if (auto* jetKvm = qobject_cast<JetKvmDevice*>(driver)) {
        jetKvm->setTwinCheck(twinCheckFor(id));
        connect(jetKvm, &JetKvmDevice::offersHttps, this,
            [this, id, driver](const QUrl& plain, const QUrl&, const KvmProbe::Found& found) {
                heardHttps(id, driver, plain, found);
            }, Qt::QueuedConnection);
        connect(jetKvm, &JetKvmDevice::httpsShowed, this,
            [this, id, driver](const QUrl& plain, const QUrl&, const QByteArray& shown) {
                heardCertificate(id, driver, plain, shown);
            }, Qt::QueuedConnection);
        connect(jetKvm, &JetKvmDevice::knownAs, this,
            [this, id, driver](const QUrl& address, const QString& before, const QString& now) {
                (void)learnNumber(id, driver, address, before, now);
            }, Qt::QueuedConnection);
    }
    if (auto* guest = qobject_cast<ProxmoxDevice*>(driver)) {
        // The machine id a guest's settings gave first goes to its record on a later turn.
        connect(guest, &ProxmoxDevice::knownAs, this, [this, id, driver](const QString& before, const QString& now) {
            (void)learnMachine(id, driver, before, now);
        }, Qt::QueuedConnection);
        guest->setBootOrderKeeper([wall = QPointer<LocalWall>(this), id, driver](
                                      const std::optional<BootOrderWas>& was) -> base::Result<void> {
            if (!wall)
                return base::Error("stopped", "The guest is no longer on the wall as it was");
            return wall->keepBootOrderWas(id, driver, was);
        });
        // A viewer takes the guest's keyboard and mouse only while the wall does nothing else to it.
        guest->setWallCheck([wall = QPointer<LocalWall>(this), id]() -> std::optional<base::Error> {
            const Held* now = wall ? wall->heldOf(id) : nullptr;
            const OwnKvm* record = wall ? wall->recordOf(id) : nullptr;
            if (!now || !record || !now->busy())
                return std::nullopt;
            return busyError(kvmCalled(*record));
        });
    }
    connect(driver, &OwnDevice::looked, this, &LocalWall::tellSoon,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    connect(driver, &OwnDevice::looked, this, [this, id, driver] {
        Held* now = heldOf(id);
        if (now && now->driver == driver)
            paceLook(*now);
    });
}

void LocalWall::end()
{
    ending = true;
    tidyTimer.stop();
    for (const auto& held : holders)
        letGo(*held, endingError());
    heldById.clear();
    holders.clear();
}

void LocalWall::stopDrivers()
{
    QList<QPointer<OwnDevice>> drivers;
    for (const auto& held : holders)
        drivers.append(held->driver);
    for (const QPointer<OwnDevice>& driver : drivers) {
        if (driver)
            driver->stop();
    }
}

LocalWall::TwinCheck LocalWall::twinCheckFor(const QString& id)
{
    return [wall = QPointer<LocalWall>(this), id](const QUrl& address, const KvmProbe::Found& found)
               -> std::optional<base::Error> {
        if (!wall)
            return base::Error("stopped", "The wall is gone: nothing is sent.");
        return wall->twinError(id, address, found);
    };
}

} // namespace zorv::core
