#include "ui/ownwall/own_wall.h"

#include "core/localwall/address_ways.h"
#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/proxmox_host_check.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/store/settings.h"
#include "core/wall/kvm_probe.h"
#include "ui/lock/app_lock.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/own_files_view.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zorv::ui {

namespace {

// The box's secret taken into a wiped block of its own: the box wipes its string right after
// the signal, which it could not while a copy here shared its buffer.
core::ProxmoxAdding::Secret ownSecret(const QString& typed)
{
    QString own(typed.constData(), typed.size());
    return core::ProxmoxAdding::keptSecret(own);
}

QString ownWallWords(const char* text)
{
    return QCoreApplication::translate("OwnWall", text);
}

} // namespace

bool isSameDeviceRefusal(const base::Error& error)
{
    if (!error.is("same_device"))
        return false;
    const QString message = error.messageText();
    return message.startsWith(u"This says it is the same device as ")
        && !message.endsWith(u" A server has one card on this PC's wall.")
        && !message.endsWith(u" A guest has one card on this PC's wall.");
}

OwnWall::OwnWall(core::Settings& settings, core::SecretStore& secrets, QObject* parent)
    : OwnWall(settings, secrets, Paces{}, parent)
{
}

OwnWall::OwnWall(core::Settings& settings, core::SecretStore& secrets, Paces paces, QObject* parent)
    : OwnWall(settings, secrets, std::move(paces), core::LocalWall::Own{}, parent)
{
}

OwnWall::OwnWall(core::Settings& settings, core::SecretStore& secrets, Paces paces, core::LocalWall::Own own,
                 QObject* parent)
    : QObject(parent)
    , localWall(std::make_unique<core::LocalWall>(settings, secrets, paces.drivers, std::move(own)))
    , adding(std::make_unique<core::KvmAdding>(*localWall, paces))
    , paces(std::move(paces))
{
    proxmoxAdding = std::make_unique<core::ProxmoxAdding>(*localWall, this->paces.drivers);
    makeEditing();
    reviewing = std::make_unique<core::KvmCertificateReview>(*localWall, reviewLimits());
    connect(localWall.get(), &core::LocalWall::changed, this, &OwnWall::wallChanged);
}

core::KvmCertificateReview::Limits OwnWall::reviewLimits() const
{
    return {paces.connectLimit, paces.transferLimit, paces.totalLimit, paces.redfishTransferLimit};
}

OwnWall::~OwnWall() = default;

void OwnWall::serve(OwnFilesView& box)
{
    if (appLock)
        box.useAppLock(appLock);
    OwnFilesView* const key = &box;
    auto made = std::make_unique<core::WallExchange>(*localWall, sealing);
    box.useExchange(made.get());
    const bool first = !exchanges.contains(key);
    exchanges[key] = std::move(made);
    if (first)
        connect(&box, &QObject::destroyed, this, [this, key] { exchanges.erase(key); });
}

void OwnWall::serve(AddKvmView& box)
{
    const QPointer<AddKvmView> guarded(&box);
    addBoxes.append(guarded);
    connect(&box, &AddKvmView::addAsked, this,
        [this, guarded](const QString& address, const QString& user, const QString& password, const QString& group,
            bool keepBoth) { addAsked(guarded, address, user, password, group, keepBoth); });
    connect(&box, &AddKvmView::listGuestsAsked, this,
        [this, guarded](const QString& address, const QString& tokenId, const QString& secret, const QString& group,
            bool trusting) {
            listGuestsAsked(guarded, core::ProxmoxAdding::Typed{address, tokenId, ownSecret(secret), group, {}},
                trusting);
        });
    connect(&box, &AddKvmView::addGuestsAsked, this,
        [this, guarded](const QString& address, const QString& tokenId, const QString& secret, const QString& group,
            const QList<qint64>& vmids) {
            addGuestsAsked(guarded, core::ProxmoxAdding::Typed{address, tokenId, ownSecret(secret), group, {}}, vmids);
        });
    connect(&box, &AddKvmView::giveUpAsked, this, [this, guarded] {
        const bool guests = guarded && listingBox == guarded.data();
        giveUp(guarded);
        // A listing or a run of guest adds given up is over at once; its later answers are dropped.
        if (guests && guarded)
            guarded->gaveUp();
    });
    AddKvmView* const key = &box;
    connect(&box, &QObject::destroyed, this, [this, key] {
        giveUp(key);
        listed.remove(key);
        shownTo.remove(key);
    });
}

void OwnWall::useAppLock(AppLock& lock)
{
    appLock = &lock;
    connect(&lock, &AppLock::changed, this, &OwnWall::lockChanged, Qt::DirectConnection);
}

bool OwnWall::mayAnswer(const QPointer<AddKvmView>& box) const
{
    return box && !(appLock && appLock->restricted());
}

void OwnWall::lockChanged()
{
    if (!appLock || !appLock->restricted())
        return;
    localWall->stopDrivers();
    adding->giveUp();
    proxmoxAdding->giveUp();
    listingBox = nullptr;
    const QList<QPointer<AddKvmView>> boxes = addBoxes;
    for (const QPointer<AddKvmView>& box : boxes) {
        if (box)
            box->close();
    }
    const QList<QPointer<EditKvmView>> edited = editBoxes;
    for (const QPointer<EditKvmView>& box : edited) {
        if (box)
            box->close();
    }
}

void OwnWall::stop()
{
    adding->giveUp();
    proxmoxAdding->giveUp();
    listingBox = nullptr;
    editing->giveUp();
    localWall->end();
}

QString OwnWall::nameForMessages(const QString& id, const QString& name) const
{
    for (const core::OwnKvm& record : localWall->kvms()) {
        if (record.id == id)
            return core::kvmCalled(record);
    }
    const QString quoted = core::quotedName(name);
    return quoted.isEmpty() ? ownWallWords("this KVM") : quoted;
}

QString OwnWall::addedText(const core::KvmAdding::Added& added, const QString& called, const QString& kind)
{
    QStringList notes;
    if (!added.model.isEmpty())
        notes.append(added.model);
    if (added.overPlainHttp) {
        if (kind == u"vnc")
            notes.append(QStringLiteral("unencrypted"));
        else if (kind == u"jetkvm")
            notes.append(QStringLiteral("over plain HTTP: its password and its session cookie go in the clear"));
        else
            notes.append(QStringLiteral("over plain HTTP"));
    }
    QString said = called + QStringLiteral(" added");
    if (!notes.isEmpty())
        said += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
    return said;
}

QString OwnWall::tellRemembered(core::Settings& settings)
{
    if (!settings.unreadable())
        return {};
    QString said = settings.partlyRead()
        ? ownWallWords("Part of what this program remembered could not be read, so it starts without that part.")
        : ownWallWords("What this program remembered could not be read, so it starts as new.");
    if (!settings.setAsideUnreadable().ok()) {
        said += u' '
            + ownWallWords("The file could not be put aside either, so nothing is remembered from here on: "
                           "something else holds it.");
    } else if (!settings.setAsideAs().isEmpty()) {
        said += u' '
            + ownWallWords("The file is kept, beside the new one, as %1.").arg(QFileInfo(settings.setAsideAs()).fileName());
    }
    return said;
}

void OwnWall::addAsked(const QPointer<AddKvmView>& box, const QString& address, const QString& user,
    const QString& password, const QString& group, bool keepBoth)
{
    if (!mayAnswer(box))
        return;
    core::KvmAdding::Typed typed;
    typed.address = address;
    typed.user = user;
    typed.password = password;
    typed.group = group;
    typed.keepBoth = keepBoth;
    // A busy worker answers the second box with its own refusal; the box under way stays.
    const bool current = addingBox == nullptr;
    if (current)
        addingBox = box.data();
    box->beginAsking();
    adding->add(typed, [this, box, current](base::Result<core::KvmAdding::Added> result) {
        if (current)
            addingBox = nullptr;
        if (!box)
            return;
        if (!result.ok()) {
            const base::Error& error = result.error();
            if (error.is("given_up")) {
                box->gaveUp();
                return;
            }
            const auto written = [](const std::optional<QUrl>& url) {
                return url ? url->toString(QUrl::FullyEncoded) : QString();
            };
            box->refuseOffering(error.messageText(), isSameDeviceRefusal(error),
                AddKvmView::Offers{written(core::KvmProbe::httpsAddressFromRefusal(error)),
                    core::KvmProbe::vncAddressFromRefusal(error).value_or(QString()),
                    written(core::plainAddressFromRefusal(error)), written(core::proxmoxAddressFromRefusal(error))});
            return;
        }
        const core::KvmAdding::Added& added = result.value();
        QString kind;
        for (const core::OwnKvm& record : localWall->kvms()) {
            if (record.id == added.id)
                kind = record.kind;
        }
        box->takeAdded(addedText(added, nameForMessages(added.id, added.name), kind),
            core::certificateText(added.certificate));
    });
}

void OwnWall::giveUp(AddKvmView* box)
{
    if (box && addingBox == box)
        adding->giveUp();
    if (box && listingBox == box) {
        proxmoxAdding->giveUp();
        listingBox = nullptr;
    }
}

} // namespace zorv::ui
