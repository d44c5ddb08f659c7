#pragma once

#include "base/result.h"
#include "core/localwall/sign_in_turn.h"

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
// handshake is over. Answers once, later; nothing after it is destroyed. GUI thread only.
class VncServerSignIn : public QObject {
    Q_OBJECT
public:
    using Identity = SignedInAs;

    VncServerSignIn(const QString& address, bool knownByCertificate, const QByteArray& certificate,
        const QString& password, const VncPace& pace);
    ~VncServerSignIn() override;

    void identify(std::function<void(base::Result<Identity>)> answer);

private:
    void done(base::Result<Identity> result);
    void leave();

    QString address;
    bool knownByCertificate = false;
    QByteArray certificate;
    std::unique_ptr<VncSignIn> signIn;
    std::unique_ptr<RfbScreen> screen;
    std::function<void(base::Result<Identity>)> answer;
    bool left = false;
};

} // namespace zorv::core
