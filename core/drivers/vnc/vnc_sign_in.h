#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/secrets/sign_in_pacing.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace zorv::core {

struct VncPace;

// The password of one VNC server and how its sign-ins are paced: each answer to the server's
// VNC Authentication challenge is a try of the sign-in pacing, booked as right when the
// handshake ends, as a wrong password when the server refuses it, and as a try without a
// verdict otherwise. Without a password nothing is paced. GUI thread only.
class VncSignIn {
public:
    // Takes a wiped copy of the password; the caller's text is left as it is.
    VncSignIn(const QString& address, const QString& password, const VncPace& pace);

    bool hasPassword() const { return !password.isEmpty(); }
    // A wiped copy of the password for one way in.
    base::WipedText passwordCopy() const;

    // Why no password may be sent now, or nothing.
    std::optional<base::Error> refusal() const;
    // Right before the password goes out: starts a try of the pacing, or refuses.
    base::Result<void> beforePassword();

    // A way in is asked (cleared) or handed out (set).
    void wayAsked() { wayHanded = false; }
    void wayGiven() { wayHanded = true; }

    // The handshake ended well: the pacing forgets the password's counts.
    void handshakeOver();
    // A session ended with `code`: books the try under way and answers the sign-in wait (0
    // without one), raised to the wait left for the password on "auth_failed". `answered`
    // tells whether the server evidently answered (a refusal from a session that got a way in).
    struct Ended {
        std::int64_t wait = 0;
        bool answered = false;
    };
    Ended sessionEnded(const QString& code);

    // Forgets the counts of that address and password on the pacing given or the shared one.
    static void forget(const QString& address, const QString& password, const VncPace& pace);

private:
    SignInPacing& pacing() const;
    SignInPacing::Paces paces() const;

    const VncPace& pace;
    base::WipedText password;
    std::optional<SignInPacing::Key> pacingKey;
    std::optional<SignInPacing::Try> pendingTry;
    bool wayHanded = false;
};

} // namespace zorv::core
