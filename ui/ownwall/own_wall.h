#pragma once

#include "core/localwall/kvm_adding.h"
#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/kvm_editing.h"
#include "core/localwall/kvm_seen.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/proxmox_adding.h"
#include "core/localwall/wall_exchange.h"
#include "core/wallfile/file_work.h"
#include "ui/ownwall/edit_kvm_view.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace zorv::core {
class SecretStore;
class Settings;
}

namespace zorv::ui {

class AddKvmView;
class AppLock;
class OwnFilesView;

// This PC's side of the wall for the whole program: it owns the LocalWall and the workers that
// add to it and review its certificates, and answers the requests of every window's Add and
// Edit boxes. The boxes only ask; this object drops a request from a box that is gone or made
// while the app lock restricts, keeps one adding and one certificate review at a time, takes a
// yes to a certificate only for exactly the comparison it showed that box, and tells the box
// that asked. It keeps only guarded pointers to the boxes, which die with their windows. GUI
// thread only.
class OwnWall : public QObject {
    Q_OBJECT
public:
    using Paces = core::KvmAdding::Paces;

    OwnWall(core::Settings& settings, core::SecretStore& secrets, QObject* parent = nullptr);
    OwnWall(core::Settings& settings, core::SecretStore& secrets, Paces paces, QObject* parent = nullptr);
    // own: the wall's own paces and its screen watch's.
    OwnWall(core::Settings& settings, core::SecretStore& secrets, Paces paces, core::LocalWall::Own own,
            QObject* parent = nullptr);
    ~OwnWall() override;

    core::LocalWall& wall() { return *localWall; }

    // A window's Add box, answered from now on until it is destroyed.
    void serve(AddKvmView& box);
    // A window's Edit box: opened on a KVM of the wall, changed, removed, and its certificate
    // reviewed and trusted.
    void serve(EditKvmView& box);
    // A window's own-files box: handed the app lock and a wall-file worker of its own, which
    // ends with the box.
    void serve(OwnFilesView& box);
    // The sealing of the wall files written from now on (tests use a quick one).
    void useSealing(core::exchange::Sealing given) { sealing = std::move(given); }
    // The app lock: while it restricts, every box closes and no request is answered.
    void useAppLock(AppLock& lock);
    // The program is about to end: the adding is given up and every device let go.
    void stop();

    // What a message calls the KVM of this id (its name given for one no longer on the wall).
    QString nameForMessages(const QString& id, const QString& name) const;
    // The sentence of one added KVM: its name, then what answered and how it is reached.
    static QString addedText(const core::KvmAdding::Added& added, const QString& called, const QString& kind);
    // The KVM as an Edit box shows it.
    static EditKvmView::Kvm kvmForEditing(const core::OwnKvm& record);
    // The sentence about a settings file that could not be read, or empty; sets it aside.
    static QString tellRemembered(core::Settings& settings);

private:
    core::KvmCertificateReview::Limits reviewLimits() const;
    bool mayAnswer(const QPointer<AddKvmView>& box) const;
    void lockChanged();
    void addAsked(const QPointer<AddKvmView>& box, const QString& address, const QString& user,
        const QString& password, const QString& group, bool keepBoth);
    void giveUp(AddKvmView* box);

    // The guests of a Proxmox: listed for a box, then the ticked ones added one after the other.
    void listGuestsAsked(const QPointer<AddKvmView>& box, core::ProxmoxAdding::Typed typed, bool trusting);
    void addGuestsAsked(const QPointer<AddKvmView>& box, const core::ProxmoxAdding::Typed& typed,
        const QList<qint64>& vmids);
    void addGuests(const QPointer<AddKvmView>& box, const core::ProxmoxAdding::Typed& typed, QList<qint64> vmids);
    static QVariantList guestRows(const core::ProxmoxAdding::Offered& offered);

    // The Edit boxes.
    struct Turn {
        EditKvmView* current = nullptr;
        QList<QPointer<EditKvmView>> waiting;
    };
    bool mayAnswer(const QPointer<EditKvmView>& box) const;
    std::optional<core::KvmSeen> kvmNow(const QString& id) const;
    std::optional<core::KvmSeen> openedFor(EditKvmView* box, const QString& id) const;
    void openEditing(const QPointer<EditKvmView>& box, const QString& machine, bool review);
    void reviewAsked(const QPointer<EditKvmView>& box, const QString& machine);
    void trustAsked(const QPointer<EditKvmView>& box, const QString& machine, const QByteArray& presented);
    void saveAsked(const QPointer<EditKvmView>& box, const QString& machine, const QString& name,
        const QString& address, const QString& user, const QString& password, const QString& group,
        const QByteArray& saidYesTo, bool keepBoth);
    void saved(const QPointer<EditKvmView>& box, const QString& machine, const core::KvmSeen& asOpened,
        const std::optional<EditKvmView::Offer>& offer, core::KvmEditing::Outcome outcome);
    void removeAsked(const QPointer<EditKvmView>& box, const QString& machine);
    static bool reachChanged(const core::KvmEditing::Saved& changed, const core::OwnKvm& asOpened);
    static bool sameAddress(const QString& typed, const EditKvmView::Offer& offer, bool isVnc);
    void makeEditing();
    void tellReview(EditKvmView& box, const core::KvmCertificateReview::Shown& shown);
    bool refill(EditKvmView& box, const QString& machine, const base::Error& error);
    void keepOffer(EditKvmView& box, const EditKvmView::Offer& offer);
    std::optional<EditKvmView::Offer> takeOffer(EditKvmView& box);
    static bool beginOne(Turn& turn, bool workerBusy, EditKvmView* box);
    static bool endOne(Turn& turn, bool began, const QPointer<EditKvmView>& box);
    void closing(const QPointer<EditKvmView>& box, bool closes);
    void tellAsItCloses(EditKvmView& box);
    void releaseBox(EditKvmView* box);
    static void release(Turn& turn, EditKvmView* box, const std::function<void()>& freshWorker);
    void wallChanged();

    QPointer<AppLock> appLock;
    QList<QPointer<AddKvmView>> addBoxes;
    std::unique_ptr<core::LocalWall> localWall;
    std::unique_ptr<core::KvmAdding> adding;
    AddKvmView* addingBox = nullptr;
    std::unique_ptr<core::ProxmoxAdding> proxmoxAdding;
    AddKvmView* listingBox = nullptr;
    QHash<AddKvmView*, core::ProxmoxAdding::Offered> listed;
    // The untrusted certificate each box was shown: a yes from the box is taken for it alone.
    QHash<AddKvmView*, QByteArray> shownTo;
    Paces paces;
    std::unique_ptr<core::KvmEditing> editing;
    std::unique_ptr<core::KvmCertificateReview> reviewing;
    Turn saveTurn;
    Turn reviewTurn;
    QHash<EditKvmView*, core::KvmSeen> opened;
    QHash<EditKvmView*, EditKvmView::Offer> offers;
    QList<QPointer<EditKvmView>> editBoxes;
    // Last, so that the wall-file workers end before the wall they work on.
    core::exchange::Sealing sealing = core::exchange::standardSealing();
    std::map<OwnFilesView*, std::unique_ptr<core::WallExchange>> exchanges;
};

// An add refused as the same device as a KVM on the wall, beside which it may be kept.
bool isSameDeviceRefusal(const base::Error& error);

} // namespace zorv::ui
