#pragma once

#include "base/result.h"
#include "core/rfb/rfb_screen.h"

#include <QTimer>

#include <memory>

using zorv::core::RfbScreen;

// One RfbScreen of a test on a clock the test moves, with an owner that answers every way-in
// ask on the next turn with what makeWayIn makes, and records what the screen tells it.
struct ScreenRig {
    struct End {
        QString code;
        QString message;
    };

    // A plain VNC server's limits, with a quick watchdog so that moving the clock acts at once,
    // and a minute of silence before the probe and for its answer: the clock of these tests
    // moves in steps of seconds while Xvnc answers in real time.
    static RfbScreen::Limits vncLimits()
    {
        RfbScreen::Limits limits;
        limits.lineOpening = 5000;
        limits.picturePace = 250;
        limits.lookedWindow = 2000;
        limits.probeAfter = 60000;
        limits.probeAnswer = 60000;
        limits.sessionLasted = 5000;
        limits.settleDelay = 0;
        limits.idlePace = 10000;
        limits.usLayout = false;
        limits.name = QStringLiteral("the VNC server");
        limits.watchInterval = 10;
        return limits;
    }

    // A way in to a plain VNC server on this port.
    static RfbScreen::WayIn vncWayIn(int port, QString password = {})
    {
        RfbScreen::WayIn way;
        way.url = QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(port));
        way.plainBytes = true;
        way.hasPassword = true;
        way.password = zorv::base::WipedText(password);
        return way;
    }

    explicit ScreenRig(RfbScreen::Limits limits = vncLimits())
    {
        screen = std::make_unique<RfbScreen>(
            [this](RfbScreen::Answer answer, RfbScreen::StillWanted stillWanted) {
                ++asked;
                wanted = std::move(stillWanted);
                if (!makeWayIn) {
                    held = std::move(answer);
                    return;
                }
                QTimer::singleShot(0, screen.get(), [this, answer = std::move(answer)] { answer(makeWayIn()); });
            },
            [this](const zorv::bmc::aspeed::Picture&, std::span<const zorv::bmc::aspeed::Rect> rects) {
                ++pictureTurns;
                lastRects.assign(rects.begin(), rects.end());
            },
            std::move(limits));
        screen->useClock([this] { return clock; });
        QObject::connect(screen.get(), &RfbScreen::ended, screen.get(),
            [this](const QString& code, const QString& message) { ends.push_back({code, message}); });
    }
    ~ScreenRig()
    {
        if (screen)
            screen->leave();
    }

    // Moves the clock on, asks for the screen as a viewer would, and lets the watchdog look.
    void wait(qint64 ms)
    {
        clock += ms;
        screen->state();
        QTest::qWait(40);
    }

    std::function<zorv::base::Result<RfbScreen::WayIn>()> makeWayIn;
    RfbScreen::Answer held; // the ask's answer when makeWayIn is empty
    RfbScreen::StillWanted wanted;
    int asked = 0;
    qint64 clock = 0;
    int pictureTurns = 0;
    std::vector<zorv::bmc::aspeed::Rect> lastRects;
    std::vector<End> ends;
    std::unique_ptr<RfbScreen> screen;
};

inline bool operator==(const ScreenRig::End& a, const ScreenRig::End& b)
{
    return a.code == b.code && a.message == b.message;
}

inline char* toString(const ScreenRig::End& end)
{
    return qstrdup(qPrintable(end.code + QStringLiteral(" / ") + end.message));
}

inline ScreenRig::End endOf(const std::optional<zorv::base::Error>& error)
{
    if (!error)
        return {};
    return {error->codeText(), error->messageText()};
}
