#pragma once

#include "base/error.h"
#include "base/result.h"
#include "base/wiped_bytes.h"
#include "base/wiped_text.h"
#include "core/net/device_asker.h"
#include "core/net/wiped_asker.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <array>
#include <functional>
#include <memory>
#include <optional>


namespace zorv::core {

// The road of one Proxmox guest's driver to its host's API: every request goes out here with
// the API token, after the token was checked once (its sign-in, shared by every guest of one
// host and token through the sign-in pacing) and after the host was asked without the token
// whether Proxmox VE answers there at all. A request refused with 401 is sent once more after
// a new check. The requests travel on connections of the program's own (WipedAsker), shared by
// every road of the host, so that no copy of the token is left in the network stack's buffers. Transport failures are held with a
// backoff, and a connection failure marks the address (or address and certificate) so that
// every road to it checks its token again. GUI thread only.
class ProxmoxRequests : public QObject {
    Q_OBJECT

public:
    // Where the API is and how its certificate is trusted.
    struct Place {
        QUrl address; // "https", host and port
        QString tokenId;
        bool knownByCertificate = false;
        QByteArray certificate; // SHA-256 of the pinned certificate
    };

    // One API request.
    struct Ask {
        QByteArray method = "GET";
        QString path; // after "/api2/json", beginning with "/"
        // When set, gives the path as the request goes out, after its wait for the sign-in (a
        // guest followed to another node meanwhile is asked on its new node).
        std::function<QString()> pathNow;
        QUrlQuery query;
        QByteArray body;            // a form body; empty for none
        qint64 answerLimit = 0;     // below 1: 2 MiB
        bool holdsFailure = true;   // a transport failure becomes the held failure
        std::optional<qint64> until; // on this road's clock: the answer must come by then
        std::shared_ptr<quint64> sentUnder; // receives the sign-in generation it went out under
        bool resendsAfterRefusal = true; // false: a first 401 comes back as the Reply, for the caller to resend
    };

    // What was tried for one request.
    struct Tries {
        bool tokenRetried = false; // sent again after Proxmox refused the token
    };

    using Answer = std::function<void(base::Result<DeviceAsker::Reply>)>;
    using Marks = std::array<quint64, 3>;

    // Takes the secret's characters (the string is wiped and cleared).
    ProxmoxRequests(const Place& place, QString& secret, const ProxmoxPace& paces, QObject* parent = nullptr);
    ~ProxmoxRequests() override;

    // Sends the request after the sign-in; the answer comes exactly once, never before this returns.
    void request(const Ask& ask, Answer answer) { request(ask, std::move(answer), Tries{}); }

    // Milliseconds on this road's clock, started when it was made.
    qint64 now() const { return paces.clock ? paces.clock() : clock.elapsed(); }
    bool signInHolds() const;
    // Raised each time the token is found good here or another road's finding is taken over.
    quint64 generation() const { return signInGeneration; }
    // The Proxmox version text the token check read, at most 20 characters.
    QString version() const { return versionText; }
    // The last transport failure while its backoff lasts.
    std::optional<base::Error> heldFailure() const;

    // Notes a transport failure (held with a growing backoff) and gives it back unchanged.
    base::Error holdFailure(const base::Error& error);
    // A connection failure before any HTTP status: every road of the address (or of the
    // address and certificate, for a certificate failure) checks its token again.
    void markFailure(const std::string& code);
    Marks marksNow() const;
    // A 401 to a request already sent again after a 401: the token is held back by the pacing.
    base::Error refusedAgain();

    // The answer's "data", or its failure in words that never carry the token.
    base::Result<QJsonValue> read(const DeviceAsker::Reply& reply, const QString& what) const;
    // The one place where the road hears that an answer was refused as not its request's own
    // (another guest's, a copy of an earlier one): the connection that carried it runs an
    // answer behind, and is to be let go rather than carry the next request.
    void answerNotTaken(const DeviceAsker::Reply& reply);
    // The answer's failure in one short line without the token.
    QString failureOf(const DeviceAsker::Reply& reply) const;
    // The digest of the last certificate a connection of this road was refused for (empty before any).
    QByteArray refusedCertificate() const { return asker.refusedDigest(); }

    Place where() const { return place; }
    // The "Authorization" value of every request, in a wiped block (empty when the token is
    // not plain ASCII).
    base::WipedBytes wipedAuthorization() const;

Q_SIGNALS:
    // The certificate the host showed, told once in the road's life.
    void showedItsCertificate(const QByteArray& der);
    // This road waits for another road's check of the same token.
    void waitsForAnotherSignIn();

private:
    struct SignInOut;
    using Step = std::function<void(std::optional<base::Error>)>;

    void request(const Ask& ask, Answer answer, Tries tries);
    void goOut(const Ask& ask, Answer answer, Tries tries);
    void answered(const Ask& ask, const Answer& answer, Tries tries, base::Result<DeviceAsker::Reply> reply,
                  bool statusCame);
    QByteArray authorization() const;
    void answeredWithStatus();

    // The sign-in.
    void signedInFirst(Step step);
    void signIn();
    void checked(base::Result<DeviceAsker::Reply> reply, bool statusCame);
    void askWhatAnswers(std::function<void()> then);
    void afterTheOtherSignIn();
    void settledByTheOther();
    std::optional<base::Error> whatHoldsBack() const;
    SignInPacing::Key signInKey() const;
    SignInPacing& pacing() const;
    SignInPacing::Paces pacingWaits() const;
    qint64 tryTime() const;
    bool answersFresh() const;
    void settleWith(const std::optional<base::Error>& outcome);
    void settleSignedIn();
    void signInAgain();

    Place place;
    base::WipedText secret;
    ProxmoxPace paces;
    WipedAsker asker;
    QElapsedTimer clock;

    bool signedIn = false;
    Marks signedInMarks{};
    quint64 signInGeneration = 0;
    bool signInUnderWay = false;
    QList<Step> waiting;
    std::shared_ptr<SignInOut> currentTry;
    std::optional<base::Error> signInFailure;
    std::optional<SignInPacing::State> pacingSeen;
    QString versionText;
    bool certificateShown = false;
    qint64 answersFoundAt = 0;
    bool answersFound = false;
    Marks answersMarks{};
    std::optional<base::Error> answersFailure;
    int answersFailures = 0;
    qint64 answersQuietUntil = 0;

    int failureCount = 0;
    qint64 heldUntil = 0;
    std::optional<base::Error> heldFailureNow;
};

} // namespace zorv::core
