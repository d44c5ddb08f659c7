#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_kept.h"
#include "core/net/answer_soon.h"
#include "core/net/schedule.h"

#include <QLatin1String>

namespace zorv::core {

// One look's answers, shared by its requests; finished when the last of them is in.
struct KvmdDevice::Gathered {
    kvmd::Looked looked;
    int awaited = 1; // lookFurther itself, then one for each request sent
};

namespace {

KvmdDevice::Ask lookAsk(const char* path)
{
    KvmdDevice::Ask ask;
    ask.path = QLatin1String(path);
    ask.countsReach = false;
    return ask;
}

bool signInReason(const base::Error& error)
{
    return error.is("auth_failed") || error.is("no_sign_in") || error.is("https_only");
}

} // namespace

void KvmdDevice::takeSwitchKeyHolder(std::shared_ptr<KvmdKept> holder)
{
    switchKeyHolder = std::move(holder);
    if (switchKeyHolder && !switchKeyHolder->severalInputsKey.isEmpty()
        && switchKeyHolder->severalInputsKey == switchKey())
        severalInputs = true;
}

QByteArray KvmdDevice::switchKey() const
{
    return address.toString(QUrl::FullyEncoded).toUtf8() + ' '
        + (knownByCertificate ? certificate.toHex() : QByteArrayLiteral("windows"));
}

void KvmdDevice::look()
{
    if (looking)
        return;
    looking = true;
    ++looksStarted;
    boardChangesAtLook = boardChanges;
    Ask streamer;
    streamer.path = QStringLiteral("/api/streamer");
    ask(streamer, [this](base::Result<QJsonObject> got) {
        if (got.ok()) {
            lookFurther(got.value());
            return;
        }
        const base::Error failure = got.error();
        if (!signInReason(failure)) {
            failed(failure);
            return;
        }
        stillThere([this, failure](std::optional<base::Error> found) { failed(found.value_or(failure)); });
    });
}

void KvmdDevice::lookFurther(const QJsonObject& streamer)
{
    auto gathered = std::make_shared<Gathered>();
    gathered->looked.streamer = streamer;
    gathered->looked.model = knownModel;
    gathered->looked.version = knownVersion;
    const auto oneIn = [this, gathered] {
        if (--gathered->awaited == 0)
            finishLook(gathered);
    };
    const auto askInto = [this, gathered, oneIn](const char* path, std::optional<QJsonObject> kvmd::Looked::*field) {
        ++gathered->awaited;
        ask(lookAsk(path), [gathered, oneIn, field](base::Result<QJsonObject> got) {
            if (got.ok())
                gathered->looked.*field = std::move(got).value();
            oneIn();
        });
    };

    askInto("/api/info", &kvmd::Looked::info);
    askInto("/api/hid", &kvmd::Looked::hid);
    const std::optional<QJsonObject> heard = freshBoardState();
    if (heard && kvmd::boardEnabled(*heard))
        gathered->looked.atx = *heard;
    else
        askInto("/api/atx", &kvmd::Looked::atx);

    if (!versionAskedAt || now() - *versionAskedAt > paces.rareAskEvery) {
        ++gathered->awaited;
        request(lookAsk("/api/upgrade/version"), [this, gathered, oneIn](base::Result<Reply> got) {
            if (got.ok()) {
                std::tie(knownModel, knownVersion) =
                    kvmdModelAndVersion(readVersion(got.value()).value_or(QJsonObject()));
                versionAskedAt = now();
                gathered->looked.model = knownModel;
                gathered->looked.version = knownVersion;
            }
            oneIn();
        });
    }

    if (!noSwitchSince || now() - *noSwitchSince > paces.rareAskEvery) {
        ++gathered->awaited;
        ask(lookAsk("/api/switch"), [this, gathered, oneIn](base::Result<QJsonObject> got) {
            if (got.ok()) {
                gathered->looked.ports = kvmdPorts(got.value());
                if (gathered->looked.ports)
                    noSwitchSince.reset();
                else
                    noSwitchSince = now();
            } else if (got.error().is("bad_response")) {
                noSwitchSince = now();
            }
            oneIn();
        });
    }

    if (driveWanted() && !driveAsking) {
        driveAsking = true;
        askTheDrive(false, false, [this](base::Result<QJsonObject> got) {
            driveAsking = false;
            if (!got.ok())
                driveFailedAt = now();
        });
    }
    oneIn();
}

void KvmdDevice::finishLook(const std::shared_ptr<Gathered>& gathered)
{
    // A plain PiKVM has no version call: its "/api/info" tells the model and version.
    if (versionEndpoint != true && gathered->looked.info) {
        const auto [model, version] = kvmdInfoModelAndVersion(*gathered->looked.info);
        if (!model.isEmpty() || !version.isEmpty()) {
            knownModel = gathered->looked.model = model;
            knownVersion = gathered->looked.version = version;
        }
    }
    const kvmd::Looked& looked = gathered->looked;
    streamWidth = kvmdStreamWidth(looked.streamer);
    Status shown = kvmdLookStatus(looked);

    if (looked.ports) {
        const int active = looked.ports->second;
        if (!activePort || *activePort != active) {
            portJustChanged = activePort.has_value();
            if (activePort)
                dropPictures();
            activePort = active;
        }
    }
    if (looked.hid) {
        const QJsonValue absolute = jsonAt(*looked.hid, {QLatin1String("mouse"), QLatin1String("absolute")});
        mouseAbsolute = absolute.isBool() ? std::optional<bool>(absolute.toBool()) : std::nullopt;
    }
    if (shown.usb.keyboard == true)
        portJustChanged = false;
    else if (portJustChanged)
        shown.usb.keyboard.reset();

    if (shown.atx.enabled) {
        boardSeenAt = now();
        lastPower = shown.atx.power;
    } else if (boardSeenAt && now() - *boardSeenAt < paces.boardKept) {
        shown.atx.enabled = true;
        shown.atx.power = now() - *boardSeenAt < paces.powerKept ? lastPower : std::nullopt;
    }
    settle(std::move(shown));
}

bool KvmdDevice::fillFromPictures(Status& shown) const
{
    if (!shown.error.code.isEmpty() || !screenSizeKept)
        return false;
    bool changed = false;
    if (!lookHadSignal && pictureOnline && now() - pictureOnlineAt <= paces.pictureWantedFor
        && shown.video.signal != pictureOnline) {
        shown.video.signal = pictureOnline;
        shown.state = *pictureOnline ? QStringLiteral("online") : QStringLiteral("no_signal");
        changed = true;
    }
    if (!lookHadSize && !screenSize.isEmpty() && now() - screenSizeAt <= paces.pictureWantedFor
        && (shown.video.width != screenSize.width() || shown.video.height != screenSize.height())) {
        shown.video.width = screenSize.width();
        shown.video.height = screenSize.height();
        changed = true;
    }
    return changed;
}

void KvmdDevice::noteUnwiredPowerLight(Status& shown)
{
    if (!shown.ports.list.isEmpty()) {
        severalInputs = true;
        if (switchKeyHolder)
            switchKeyHolder->severalInputsKey = switchKey();
    }
    if (shown.atx.enabled && shown.atx.power == false && shown.video.signal == true && !severalInputs) {
        shown.atx.note = {QStringLiteral("power_led_unwired"),
                          QStringLiteral("The KVM's board says the power light is off while the screen shows a "
                                         "picture: its power-LED wires are probably not connected.")};
    }
}

void KvmdDevice::afterLook(int milliseconds, std::function<void(bool)> done)
{
    if (!looking) {
        answerSoon(this, [done = std::move(done)] { done(false); });
        return;
    }
    struct Once {
        bool answered = false;
        QMetaObject::Connection looked;
        std::function<void(bool)> done;
    };
    auto once = std::make_shared<Once>();
    once->done = std::move(done);
    const auto answer = [this, once] {
        if (once->answered)
            return;
        once->answered = true;
        disconnect(once->looked);
        std::exchange(once->done, nullptr)(looking);
    };
    once->looked = connect(this, &OwnDevice::looked, this, answer);
    Schedule::ofThisThread().after(milliseconds, this, answer);
}

} // namespace zorv::core
