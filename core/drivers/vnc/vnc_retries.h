#pragma once

#include <QString>

#include <cstdint>

namespace zorv::core {

struct VncPace;

// How long a VNC server's screen rests after a session ended with a failure, and the slowing
// for servers that end every connection after a short while (a "drop": a session that had
// been up, ended by the server). Plain counts over the caller's clock, in milliseconds.
class VncRetries {
public:
    explicit VncRetries(const VncPace& pace);

    // The wait after a session ended with `code`. wasUp: the session had been up long enough
    // to count as one; byServer: the server ended it (its connection ended from its side), not
    // this program (a time-out, a limit, a send that did not go out); openedFor: ms since its
    // handshake, -1 when none. signInWait is what the sign-in pacing asks (0 without a try),
    // already raised to the wait left for the password when the code is "auth_failed".
    std::int64_t after(const QString& code, bool wasUp, bool byServer, std::int64_t openedFor,
        std::int64_t signInWait, std::int64_t now);

    // A finished RFB handshake starts the count of bad answers again.
    void handshakeOver() { badAnswers = 0; }
    // A look saw a session open this long: a long one clears the drops.
    void sawOpenFor(std::int64_t openFor);
    // The slowing for repeated drops is in force now.
    bool slowing(std::int64_t now) const { return drops > 1 && now < noteUntil; }
    // A session that ended with `code` counts as one of repeated drops now.
    bool droppedRepeatedly(const QString& code, std::int64_t now) const;
    // A viewer came: the server is tried again at once.
    void stopSlowing() { noteUntil = -1; }

    int dropCount() const { return drops; }
    QString note() const { return dropNote; }

private:
    const VncPace& pace;
    int badAnswers = 0;
    int failures = 0;
    int drops = 0;
    std::int64_t lastDropAt = -1;
    std::int64_t noteUntil = -1;
    QString dropNote;
};

} // namespace zorv::core
