#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/localwall/address_ways.h"
#include "core/localwall/kvm_adding.h"
#include "core/localwall/kvm_seen.h"
#include "core/store/own_kvm.h"
#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class LocalWall;
namespace vnc {
struct Certificate;
}
class OneSignIn;

// Changes one KVM of this PC's wall: its name, address, user, password, group and watch
// minutes. Checks what was typed, follows the device to a new address only once what answers
// there is checked (no password goes there before), signs in where needed and hands the record
// to the wall. One change at a time; every answer comes once, on a later turn, and not after
// the object is destroyed. GUI thread only.
class KvmEditing : public QObject {
    Q_OBJECT
public:
    using Seen = KvmSeen;
    struct Typed {
        QString name;
        QString address;
        QString user;
        QString password;
        QString group;
        QByteArray saidYesTo;          // the digest the user said yes to for this change
        bool yesWasOnWindowsWord = false;
        QString plainYesFor;           // the authority the user said yes to plain HTTP for
        std::optional<Seen> seen;
        bool keepBoth = false;
        std::optional<int> noSignalMinutes;
        std::optional<int> unchangedMinutes;
    };
    struct Saved {
        QString id;
        QString savedAs;
        bool signedIn = false;
        bool overPlainHttp = false;
        QByteArray certificate;
        bool ontoHttps = false;
    };
    struct Outcome {
        base::Result<Saved> result = base::Error("given_up", "The change was given up. Nothing was changed.");
        QByteArray remembered;
        QByteArray presented;
        QString newAddress;
        bool onWindowsWord = false;
    };
    using Paces = KvmAdding::Paces;

    KvmEditing(LocalWall& wall, Paces paces, QObject* parent = nullptr);
    ~KvmEditing() override;

    void change(const QString& id, Typed typed, std::function<void(Outcome)> done);
    void giveUp();
    // A change is under way, or its answer is still owed.
    bool isBusy() const { return busy; }
    // The outcome of a finished change whose answer is still owed.
    const std::optional<Outcome>& finishedOutcome() const { return waiting; }

Q_SIGNALS:
    void signInWaits();

private:
    void goOn(bool moved);
    void askBothWays();
    void bothAnswered();
    std::optional<QUrl> followedHttps() const;
    void askedOverHttps(const QUrl& address, const KvmProbe::Found& found, bool moved, bool fromBothWays);
    void probed(const KvmProbe::Found& found);
    void goOnForAVncServer(bool moved);
    void vncCertificateCame(base::Result<vnc::Certificate> shown);
    void signInWhereItIs(bool moved);
    void identify(std::unique_ptr<OneSignIn> signIn);
    void signInAt(const QUrl& address, bool knownAsBefore);
    void save(bool signedIn);
    void finish(Outcome outcome);
    void fail(base::Error error) { finish(Outcome{std::move(error), {}, {}, {}, false}); }
    std::optional<OwnKvm> recordNow() const;
    QList<OwnKvm> others() const;
    bool hasTypedPassword() const { return !password.view().isEmpty(); }
    Outcome plainHttpThere(const QUrl& there) const;

    LocalWall& wall;
    Paces paces;
    KvmProbe probe;
    std::unique_ptr<OneSignIn> signingIn;
    bool busy = false;
    bool settled = false;
    quint64 generation = 0;
    std::function<void(Outcome)> done;
    std::optional<Outcome> waiting;

    QString id;
    OwnKvm before;
    OwnKvm after;
    QUrl newAddress;
    qint64 passwordChanges = 0;
    base::WipedText password;
    QByteArray saidYesTo;
    bool yesWasOnWindowsWord = false;
    QString plainYesFor;
    bool keepBoth = false;
    QString typedAddress;
    QByteArray shownThere;
    bool checked = false;
    bool yesBehind = false;
    bool keptPasswordTried = false;
    bool movedWithoutPassword = false;
    AddressWays ways;
    int awaited = 0;
    bool followedTried = false;
    std::optional<KvmProbe::Found> httpsAnswer; // the answer of the HTTPS address a JetKVM was taken onto
};

} // namespace zorv::core
