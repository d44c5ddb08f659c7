#pragma once

#include "core/drivers/vnc/vnc_greeting_probe.h"
#include "core/drivers/vnc/vnc_retries.h"
#include "core/drivers/vnc/vnc_sign_in.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/driver_paces.h"
#include "core/wall/own_device.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace zorv::core {

class ConsoleViewers;
struct VncScreenFacts;

// The driver of one VNC server on this PC's wall. It owns the server's one RFB screen, gives
// it the way in (address, pinned certificate, password behind the sign-in pacing), tells it
// how long to rest after each failure, turns its state into the wall's status and shares it
// between viewers. A refused password says nothing of whether the server is still there, so
// a greeting probe tells that apart. GUI thread only.
class VncDevice : public OwnDevice {
    Q_OBJECT
public:
    struct Where {
        QString address; // normal form
        bool knownByCertificate = false;
        QByteArray pin;  // SHA-256 of the pinned certificate; empty when none
    };
    using Pace = VncPace;

    // What answers at the address.
    struct Identity {
        QString name;    // the desktop name
        QString version; // "RFB 3.8"; empty when not known
        QString model;   // the desktop name again
    };

    // Takes a wiped copy of the password (empty: none); the caller's text is left as it is.
    VncDevice(Where where, const QString& password, Pace pace, QObject* parent = nullptr);
    ~VncDevice() override;

    Status status() const override;
    bool lookDue() const override;
    void look() override;
    void afterLook(int milliseconds, std::function<void(bool)> ended) override;
    void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer) override;
    void act(const Action& action, std::function<void(base::Result<Done>)> answer) override;
    void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) override;
    void stop() override;
    std::unique_ptr<OwnLive> makeLive() override;

    // Opens the screen (unless it rests) and answers what it found once the handshake is over,
    // the failure that ended it, or "timeout" after the line's opening and handshake times.
    void identify(std::function<void(base::Result<Identity>)> done);

    // Why the password may not be sent now, or nothing.
    std::optional<base::Error> pacingRefusal() const;
    // Asked right before the password goes out.
    base::Result<void> beforePassword();

    static QUrl lineUrl(const QString& address);
    // Forgets what the sign-in pacing keeps for that address and password.
    static void forgetSignIns(const QString& address, const QString& password, const Pace& pace);
    // The error means the server did not answer.
    static bool saysUnreachable(const base::Error& error);

    // Tests: the device's own screen, and a clock in ms for the device and its screen.
    RfbScreen& screen() { return *console; }
    void useClock(std::function<std::int64_t()> clock);

private:
    std::int64_t now() const;
    void way(RfbScreen::Answer answer);
    std::int64_t retryAfter(const QString& code, bool wasUp, std::int64_t openedFor);
    void handshakeOver();
    void certificateShown(const QByteArray& der);
    void lookTick();
    VncScreenFacts screenFacts() const;

    Where where;
    Pace pace;
    VncSignIn signIn;
    QElapsedTimer clock;
    std::function<std::int64_t()> testClock;
    VncRetries retries;
    VncGreetingProbe* probe;
    ConsoleViewers* viewers;
    std::unique_ptr<RfbScreen> console;
    bool certificateTold = false;
    bool looking = false;
    std::int64_t lastLookAt = -1;
    std::int64_t lookStartedAt = 0;
    QTimer lookPoll;
};

} // namespace zorv::core
