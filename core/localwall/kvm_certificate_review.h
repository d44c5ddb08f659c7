#pragma once

#include "base/result.h"
#include "core/localwall/kvm_seen.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class KvmProbe;
class LocalWall;

// The display form of a certificate digest: upper-case hex pairs joined by ":".
QString certificateText(const QByteArray& digest);

// Lets the user look at the certificate one KVM of this PC shows now and pin it. One look or
// trust at a time; every answer comes once, on a later turn, and not after the review is
// destroyed. A look changes nothing; a trust changes only that record, through the wall.
// GUI thread only.
class KvmCertificateReview : public QObject {
    Q_OBJECT
public:
    struct Shown {
        QByteArray remembered; // the digest the device is known by, or empty
        QByteArray presented;  // the digest it shows now
        QString presentedIs;   // another KVM of the wall sharing the shown certificate
        QString presentedIsCalled;
        bool presentedSaysSo = false; // they share it by the VNC rule only
    };
    struct Outcome {
        base::Result<void> result;
        Shown shown; // filled only for "cert_mismatch"
    };
    struct Limits {
        int connect = 4500;
        int transfer = 8000;
        int total = 12000;
        int redfishTransfer = 15000;
    };

    KvmCertificateReview(LocalWall& wall, Limits limits, QObject* parent = nullptr);
    ~KvmCertificateReview() override;

    void askCertificates(const QString& id, std::function<void(base::Result<Shown>)> done,
        const std::optional<KvmSeen>& seen = std::nullopt);
    void trust(const QString& id, const QByteArray& digest, std::function<void(Outcome)> done,
        const std::optional<KvmSeen>& seen = std::nullopt);
    void giveUp();
    // A look or trust is under way, or its answer is still owed.
    bool isBusy() const { return busy; }
    // The outcome of a finished trust whose answer is still owed.
    const std::optional<Outcome>& finishedOutcome() const { return pending; }

private:
    using Fail = std::function<void(base::Error)>;
    using Got = std::function<void(const OwnKvm&, const QByteArray&)>;
    void read(const QString& id, const std::optional<KvmSeen>& seen, Fail fail, Got got);
    std::optional<base::Error> stillAsRead(const QString& id, const std::optional<KvmSeen>& seen) const;
    Shown shownOf(const OwnKvm& record, const QByteArray& digest) const;
    void finish(std::function<void()> then);
    void finishYes(Outcome outcome, const std::shared_ptr<std::function<void(Outcome)>>& done);

    LocalWall& wall;
    Limits limits;
    bool busy = false;
    bool settled = false;
    quint64 generation = 0;
    Fail keptFail;
    std::optional<Outcome> pending;
    std::unique_ptr<KvmProbe> probe;
};

} // namespace zorv::core
