#pragma once

// The fake kvmd of tests/peers/kvmd/, a kvmd device on it and board holds on a clock the test
// moves, for the tests of the device's actions and presses; the fake's presses take a few
// milliseconds of its own.
#include "core/actions/action.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/board_holds.h"
#include "core/wall/wall_records.h"
#include "support/kvmd_rig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using zorv::base::Result;
using zorv::core::Action;
using zorv::core::BoardHolds;
using zorv::core::Done;
using zorv::core::KvmdDevice;
using zorv::core::KvmdPace;
using zorv::core::Status;
using zorv::test::KvmdFake;

using Probe = zorv::core::KvmdDeviceProbe;

Q_DECLARE_METATYPE(zorv::core::Action)

namespace kvmd_press {

inline constexpr int longEnough = 20000;

inline const char* const pressUnderWay =
    "busy: A power button of this machine is being pressed at this moment. Wait for it to finish.";

// "done: <note>" or "<code>: <message>".
inline QString told(const Result<Done>& result)
{
    if (result.ok())
        return QStringLiteral("done: ") + result->note;
    return result.error().codeText() + QStringLiteral(": ") + result.error().messageText();
}

inline Action kind(const QString& word)
{
    return Action(word);
}

// A status as a look would have settled it: the board and its power light, the screen.
inline Status lookedAs(std::optional<bool> power, std::optional<bool> picture, int ports = 0)
{
    Status status;
    status.state = QStringLiteral("online");
    status.atx.enabled = true;
    status.atx.power = power;
    status.video.signal = picture;
    for (int i = 0; i < ports; ++i)
        status.ports.list.append(zorv::core::KvmPort{QStringLiteral("Port %1").arg(i), false});
    return status;
}

// The fake kvmd, a device on it, and holds on the test's clock.
struct Rig {
    KvmdFake fake;
    std::shared_ptr<BoardHolds> holds = std::make_shared<BoardHolds>();
    qint64 time = 1000000;
    KvmdPace pace;
    std::unique_ptr<KvmdDevice> device;
    qsizetype seenBefore = 0; // the fake's requests before the case's fresh start

    bool start(const QStringList& more = {})
    {
        if (!fake.start({}, QStringList{QStringLiteral("--press-ms"), "20"} + more)) {
            qWarning() << fake.trouble();
            return false;
        }
        holds->clock = [this] { return time; };
        pace.boardHolds = holds;
        pace.pacing = std::make_shared<zorv::core::SignInPacing>(64, nullptr);
        pace.wait = 3000;
        pace.boardClickTimeout = 1500;
        // The device lets a hold run out on a timer as well as on the holds' clock: a long
        // press shorter than a real one keeps that timer's wait short, and still apart from
        // the short press and the click's time-out.
        pace.boardLongPress = 1200;
        pace.boardWatchFor = 600;
        pace.boardLookAgain = 20;
        pace.pairedAnswerWithin = 3000;
        pace.fingerbotClickSlack = 1000;
        device = another();
        return true;
    }

    // A case's fresh start on the fake already running: the board and the Fingerbot as the fake
    // starts them, no answers told, new holds and a new device, and seen() from here on.
    bool fresh()
    {
        const QJsonObject board{{"power", false}, {"hdd", false}, {"busy", false}, {"enabled", true},
                                {"effect", true}, {"press_ms", 20}, {"ready", true}};
        if (!post(QStringLiteral("/fake/board"), board) || !post(QStringLiteral("/fake/clear"), {})
            || !post(QStringLiteral("/fake/fingerbot"), {{"exist", true}, {"say", true}, {"battery", 80}}))
            return false;
        device.reset();
        time = 1000000;
        holds = std::make_shared<BoardHolds>();
        holds->clock = [this] { return time; };
        pace.boardHolds = holds;
        device = another();
        seenBefore = fake.requestsSeen().size();
        return true;
    }

    std::unique_ptr<KvmdDevice> another()
    {
        return std::make_unique<KvmdDevice>(KvmdDevice::WayIn{fake.url(), QStringLiteral("admin"), false, {}},
                                            QStringLiteral("test"), pace);
    }

    // POST of a /fake/ path with a JSON body; false when the fake did not take it.
    [[nodiscard]] bool post(const QString& path, const QJsonObject& order) { return fake.tell(path, order); }

    // The fake answers the next request of the path so instead of its own way.
    [[nodiscard]] bool answer(const QString& path, int status, const QJsonValue& json, int delayMs = 0)
    {
        QJsonObject order{{"path", path}, {"status", status}, {"json", json}, {"times", 1}};
        if (delayMs > 0)
            order.insert(QStringLiteral("delay_ms"), delayMs);
        return post(QStringLiteral("/fake/answer"), order);
    }

    // The device's requests the fake saw, sign-in aside.
    QStringList seen()
    {
        QStringList requests = fake.requestsSeen().mid(seenBefore);
        requests.removeIf([](const QString& one) { return one.contains(QLatin1String("/api/auth/")); });
        return requests;
    }

    std::shared_ptr<std::optional<Result<Done>>> begin(KvmdDevice& on, const Action& action)
    {
        auto outcome = std::make_shared<std::optional<Result<Done>>>();
        on.act(action, [outcome](Result<Done> result) { *outcome = std::move(result); });
        return outcome;
    }

    QString act(KvmdDevice& on, const Action& action)
    {
        const auto outcome = begin(on, action);
        if (!QTest::qWaitFor([&] { return outcome->has_value(); }, longEnough))
            return QStringLiteral("no answer");
        return told(**outcome);
    }

    BoardHolds::Key key() const { return Probe::holdKey(*device); }
    // A clear hold of this length is in force and no press is under way.
    bool heldClearFor(qint64 ms) const
    {
        return !holds->underWay(key()) && !holds->isUnclear(key()) && holds->left(key()) == ms;
    }
};

} // namespace kvmd_press
