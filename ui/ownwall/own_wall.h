#pragma once

#include "core/localwall/kvm_adding.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace zorv::core {
class LocalWall;
class SecretStore;
class Settings;
}

namespace zorv::ui {

class AddKvmView;
class AppLock;

// This PC's side of the wall for the whole program: it owns the LocalWall and the worker that
// adds to it, and answers the requests of every window's Add box. The boxes only ask; this
// object drops a request from a box that is gone or made while the app lock restricts, keeps
// one adding at a time, and tells the box that asked. It keeps only guarded pointers to the
// boxes, which die with their windows. GUI thread only.
class OwnWall : public QObject {
    Q_OBJECT
public:
    using Paces = core::KvmAdding::Paces;

    OwnWall(core::Settings& settings, core::SecretStore& secrets, QObject* parent = nullptr);
    OwnWall(core::Settings& settings, core::SecretStore& secrets, Paces paces, QObject* parent = nullptr);
    ~OwnWall() override;

    core::LocalWall& wall() { return *localWall; }

    // A window's Add box, answered from now on until it is destroyed.
    void serve(AddKvmView& box);
    // The app lock: while it restricts, every box closes and no request is answered.
    void useAppLock(AppLock& lock);
    // The program is about to end: the adding is given up and every device let go.
    void stop();

    // What a message calls the KVM of this id (its name given for one no longer on the wall).
    QString nameForMessages(const QString& id, const QString& name) const;
    // The sentence of one added KVM: its name, then what answered and how it is reached.
    static QString addedText(const core::KvmAdding::Added& added, const QString& called, bool isVnc);
    // The sentence about a settings file that could not be read, or empty; sets it aside.
    static QString tellRemembered(core::Settings& settings);

private:
    bool mayAnswer(const QPointer<AddKvmView>& box) const;
    void lockChanged();
    void addAsked(const QPointer<AddKvmView>& box, const QString& address, const QString& user,
        const QString& password, const QString& group, bool keepBoth);
    void giveUp(AddKvmView* box);

    QPointer<AppLock> appLock;
    QList<QPointer<AddKvmView>> addBoxes;
    std::unique_ptr<core::LocalWall> localWall;
    std::unique_ptr<core::KvmAdding> adding;
    AddKvmView* addingBox = nullptr;
    Paces paces;
};

// An add refused as the same device as a KVM on the wall, beside which it may be kept.
bool isSameDeviceRefusal(const base::Error& error);

} // namespace zorv::ui
