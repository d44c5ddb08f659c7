#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/localwall/sign_in_turn.h"
#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class DeviceAsker;
struct JetKvmPace;

// One sign-in to a JetKVM over its HTTP side, as the adding and editing flows make it: the
// local password sign-in ("/auth/login-local", the session in the "authToken" cookie), then
// the device's own record ("/device") for its number. A JetKVM without a password (its
// "noPassword" mode) answers "/device" without any sign-in. With a twin check, a plain address
// whose HTTPS twin (the JetKVM paces' other way, at the same host) answers is first held to it:
// the check's error ends the sign-in. Answers once, later; nothing after it is destroyed. GUI
// thread only.
class JetKvmSignIn : public QObject {
    Q_OBJECT
public:
    using Identity = SignedInAs;
    using TwinCheck = std::function<std::optional<base::Error>(const QUrl&, const KvmProbe::Found&)>;

    JetKvmSignIn(const QUrl& address, bool knownByCertificate, const QByteArray& certificate, QString password,
        const JetKvmPace& paces, TwinCheck twinCheck = {});
    ~JetKvmSignIn() override;

    void identify(std::function<void(base::Result<Identity>)> answer);

Q_SIGNALS:
    void waitsForAnotherSignIn();

private:
    void signInNow();
    void signIn();
    void askDevice(const QByteArray& session);
    void done(base::Result<Identity> result);

    QUrl address;
    base::WipedText password;
    SignInTurn turn;
    int signInTime = 0;
    std::optional<QUrl> httpsTwin;
    TwinCheck twinCheck;
    KvmProbe* probe = nullptr;
    DeviceAsker* asker = nullptr;
    std::function<void(base::Result<Identity>)> answer;
};

} // namespace zorv::core
