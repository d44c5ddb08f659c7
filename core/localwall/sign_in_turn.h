#pragma once

#include "base/error.h"
#include "core/secrets/sign_in_pacing.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

// What a single sign-in of a JetKVM, a Redfish controller or a VNC server learned; each fills
// what its family tells.
struct SignedInAs {
    QString model;
    QString version;
    QString name;                  // the name the device gives itself
    std::optional<QString> number; // the device's number in the wall's form
    QString machine;               // a controller's server
    QString place;                 // where that server is among the controller's systems
    bool amongSeveral = false;
};

// One password's turn in the sign-in pacing for a single sign-in: it waits while another
// sign-in of the same target is under way, refuses while the target is held after wrong
// passwords or failed tries, and tells the pacing how the try ended. GUI thread only.
class SignInTurn {
public:
    // An empty pacing is the process-wide one.
    SignInTurn(std::shared_ptr<SignInPacing> pacing, SignInPacing::Key key, SignInPacing::Paces bases);

    // Calls `go` with nothing when the password may be sent now (the try is then under way),
    // or with the Error that holds it back; calls `waits` first when it waits for another
    // sign-in. Both are called on later turns, never after the context is gone.
    void take(QObject* context, std::function<void()> waits, std::function<void(std::optional<base::Error>)> go);

    // How the try ended.
    void signedIn();
    void wrongPassword();
    // Without a verdict: a time-out or a broken connection counts, any other failure does not.
    void failed(const base::Error& error);

private:
    void check(QObject* context, std::function<void()> waits, std::function<void(std::optional<base::Error>)> go);
    SignInPacing& pacing() const;

    std::shared_ptr<SignInPacing> own;
    SignInPacing::Key key;
    SignInPacing::Paces bases;
    std::optional<SignInPacing::Try> ticket;
};

} // namespace zorv::core
