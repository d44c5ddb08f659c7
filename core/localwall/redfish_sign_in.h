#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/localwall/sign_in_turn.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zorv::core {

class DeviceAsker;
struct RedfishPace;

// One sign-in to a Redfish controller, as the adding and editing flows make it: the service
// root, a session (its token in "X-Auth-Token"), the server behind the controller (the one at
// the place asked for, else the first of its systems) and the controller's firmware, then the
// session is ended again. Answers once, later; nothing after it is destroyed. GUI thread only.
class RedfishSignIn : public QObject {
    Q_OBJECT
public:
    using Identity = SignedInAs;

    // `place` is where the server was found before (empty: none yet).
    RedfishSignIn(const QUrl& address, const QString& user, bool knownByCertificate, const QByteArray& certificate,
        const QString& place, QString password, const RedfishPace& paces);
    ~RedfishSignIn() override;

    void identify(std::function<void(base::Result<Identity>)> answer);

Q_SIGNALS:
    void waitsForAnotherSignIn();

private:
    struct Session {
        QByteArray token;
        QString path;
    };

    void signIn(const QString& sessions);
    void askSystems();
    void askSystem(const QString& path);
    void askFirmware();
    void signOut(base::Result<Identity> result);
    void get(const QString& path, std::function<void(base::Result<QByteArray>)> read);
    void done(base::Result<Identity> result);

    QString user;
    QString place;
    base::WipedText password;
    SignInTurn turn;
    int signInTime = 0;
    int rootTime = 0;
    DeviceAsker* asker = nullptr;
    Session session;
    QString systems;
    QString managers;
    Identity identity;
    std::function<void(base::Result<Identity>)> answer;
};

} // namespace zorv::core
