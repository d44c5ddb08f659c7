// The Add box's Proxmox guests: a host's listing, then the ticked guests added one by one.
#include "core/localwall/kvm_certificate_review.h"
#include "core/rules/proxmox_address.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/own_wall.h"

#include <QStringList>
#include <QVariantMap>

namespace zorv::ui {

namespace {

QString askedAlready()
{
    return QStringLiteral("A Proxmox is being asked already. Wait for it to finish.");
}

QString onTheWallAs(const QString& called)
{
    return QStringLiteral("on the wall as %1").arg(called);
}

} // namespace

QVariantList OwnWall::guestRows(const core::ProxmoxAdding::Offered& offered)
{
    QVariantList rows;
    for (const core::proxmox::ListedGuest& guest : offered.guests) {
        QString taken;
        if (offered.onWall.contains(guest.vmid)) {
            taken = onTheWallAs(offered.onWall.value(guest.vmid));
        } else if (offered.takenByAnother.contains(guest.vmid)) {
            taken = QStringLiteral("a new VM under the number of %1, whose guest it is not: remove that card to add "
                                   "this one")
                        .arg(offered.takenByAnother.value(guest.vmid));
        }
        rows.append(QVariantMap{{QStringLiteral("vmid"), guest.vmid}, {QStringLiteral("name"), guest.name},
            {QStringLiteral("node"), guest.node}, {QStringLiteral("status"), guest.status},
            {QStringLiteral("taken"), taken}});
    }
    return rows;
}

void OwnWall::listGuestsAsked(const QPointer<AddKvmView>& box, core::ProxmoxAdding::Typed typed, bool trusting)
{
    if (!mayAnswer(box))
        return;
    if (proxmoxAdding->isBusy() || listingBox)
        return box->refuse(askedAlready(), false, QString());
    if (trusting)
        typed.saidYesTo = shownTo.value(box.data());
    shownTo.remove(box.data());
    box->beginAsking();
    listingBox = box.data();
    proxmoxAdding->list(typed, [this, box, typed](base::Result<core::ProxmoxAdding::Offered> answer) {
        if (!box || listingBox != box.data())
            return;
        if (!answer) {
            listingBox = nullptr;
            box->refuse(answer.error().messageText(), false, QString());
            if (answer.error().is("cert_untrusted")) {
                shownTo.insert(box.data(), proxmoxAdding->shownCertificate());
                box->showCertificate(core::certificateText(proxmoxAdding->shownCertificate()));
            }
            return;
        }
        listed.insert(box.data(), *answer);
        if (answer->named) {
            box->beginAddingAnew();
            return addGuests(box, typed, {answer->named->vmid});
        }
        listingBox = nullptr;
        box->takeGuests(guestRows(*answer), answer->containers);
    });
}

void OwnWall::addGuestsAsked(const QPointer<AddKvmView>& box, const core::ProxmoxAdding::Typed& typed,
    const QList<qint64>& vmids)
{
    if (!mayAnswer(box))
        return;
    if (proxmoxAdding->isBusy() || listingBox)
        return box->refuse(askedAlready(), false, QString());
    const base::Result<core::proxmox::Address> address = core::proxmox::readTypedAddress(typed.address);
    const auto offered = listed.constFind(box.data());
    if (!address || offered == listed.constEnd() || address->host != offered->address) {
        return box->refuse(QStringLiteral("List the Proxmox's virtual machines again: what was typed is not what was "
                                          "listed."),
            false, QString());
    }
    box->beginAddingAnew();
    listingBox = box.data();
    addGuests(box, typed, vmids);
}

void OwnWall::addGuests(const QPointer<AddKvmView>& box, const core::ProxmoxAdding::Typed& typed, QList<qint64> vmids)
{
    if (!box || !listed.contains(box.data()) || listingBox != box.data())
        return;
    if (vmids.isEmpty()) {
        listingBox = nullptr;
        return box->endRun();
    }
    const qint64 vmid = vmids.takeFirst();
    const core::ProxmoxAdding::Offered offered = listed.value(box.data());
    proxmoxAdding->add(typed, offered, vmid,
        [this, box, typed, vmid, vmids, offered](base::Result<core::ProxmoxAdding::Added> answer) {
            if (box && listingBox == box.data()) {
                if (!answer) {
                    box->refuseOne(answer.error().messageText());
                } else {
                    QStringList parts{answer->model.trimmed(), answer->version.trimmed()};
                    parts.removeAll(QString());
                    const QString about = parts.join(QStringLiteral(", "));
                    const QString called = nameForMessages(answer->id, answer->name);
                    // The listing stays the box's: the guest is on the wall from now on.
                    if (const auto kept = listed.find(box.data()); kept != listed.end())
                        kept->onWall.insert(vmid, called);
                    box->takeAddedOne(about.isEmpty() ? called + QStringLiteral(" added")
                                                      : QStringLiteral("%1 added (%2)").arg(called, about),
                        offered.knownByCertificate ? core::certificateText(offered.certificate) : QString(), vmid,
                        onTheWallAs(called));
                }
            }
            addGuests(box, typed, vmids);
        });
}

} // namespace zorv::ui
