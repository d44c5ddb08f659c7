#pragma once

#include "base/result.h"
#include "core/localwall/sign_in_turn.h"
#include "core/secrets/sign_in_pacing.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zorv::core {

class RfbScreen;
class VncSignIn;
struct VncPace;

// One sign-in to a VNC server, as the adding and editing flows make it: one RFB session over
// the program's own client (TLS from the first byte for vncs://, held to the pinned
// certificate), its password paced like every sign-in of the server, ended once the
// handshake is over. While another sign-in with the same password to the server is under way
// it waits for that one and says so. Answers once, later; nothing after it is destroyed. GUI
// thread only.
class VncServerSignIn : public QObject {
    Q_OBJECT
public:
    using Identity = SignedInAs;

    VncServerSignIn(const QString& address, bool knownByCertificate, const QByteArray& certificate,
        const QString& password, const VncPace& pace);
    ~VncServerSignIn() override;

    void identify(std::function<void(base::Result<Identity>)> answer);

Q_SIGNALS:
    void waitsForAnotherSignIn();

private:
    void begin();
    void done(base::Result<Identity> result);
    void leave();

    QString address;
    bool knownByCertificate = false;
    QByteArray certificate;
    std::unique_ptr<VncSignIn> signIn;
    std::shared_ptr<SignInPacing> pacing;
    std::optional<SignInPacing::Key> pacingKey; // with a password only
    std::unique_ptr<RfbScreen> screen;
    std::function<void(base::Result<Identity>)> answer;
    bool left = false;
};

} // namespace zorv::core
