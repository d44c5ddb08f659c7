#include "ui/ownwall/add_kvm_view.h"

#include "base/wipe.h"

namespace zorv::ui {

AddKvmView::AddKvmView(QObject* parent)
    : QObject(parent)
{
}

AddKvmView::~AddKvmView() = default;

void AddKvmView::lineClearing(QString password)
{
    handedOver.keep(password);
    base::wipe(password);
}

void AddKvmView::ask(QString& address, QString& user, QString& password, QString& group, bool keepBoth)
{
    handedOver.keep(password);
    Q_EMIT addAsked(address, user, password, group, keepBoth);
    base::wipe(password);
}

void AddKvmView::add(QString address, QString user, QString password, QString group)
{
    if (busy) {
        base::wipe(password);
        return;
    }
    ask(address, user, password, group, false);
}

void AddKvmView::addKeepingBoth(QString address, QString user, QString password, QString group)
{
    if (busy || !mayKeepBoth) {
        base::wipe(password);
        return;
    }
    ask(address, user, password, group, true);
}

void AddKvmView::listGuests(QString address, QString tokenId, QString secret, QString group)
{
    handedOver.keep(secret);
    if (!busy)
        Q_EMIT listGuestsAsked(address, tokenId, secret, group, false);
    base::wipe(secret);
}

void AddKvmView::listGuestsTrusting(QString address, QString tokenId, QString secret, QString group)
{
    handedOver.keep(secret);
    if (!busy && !shownCertificateText().isEmpty())
        Q_EMIT listGuestsAsked(address, tokenId, secret, group, true);
    base::wipe(secret);
}

void AddKvmView::showCertificate(const QString& digestText)
{
    shown = digestText;
    Q_EMIT changed();
}

void AddKvmView::addGuests(QString address, QString tokenId, QString secret, QString group, QVariantList vmids)
{
    handedOver.keep(secret);
    if (busy || vmids.isEmpty()) {
        base::wipe(secret);
        return;
    }
    QList<qint64> numbers;
    for (const QVariant& vmid : vmids)
        numbers.append(vmid.toLongLong());
    Q_EMIT addGuestsAsked(address, tokenId, secret, group, numbers);
    base::wipe(secret);
}

void AddKvmView::giveUp()
{
    if (busy)
        Q_EMIT giveUpAsked();
}

void AddKvmView::reset()
{
    if (problem.isEmpty() && added.isEmpty() && certificate.isEmpty() && count == 0 && guests.isEmpty() && !listed)
        return;
    count = 0;
    clearSaid();
}

void AddKvmView::forgetWhatWasSaid()
{
    if (busy || (problem.isEmpty() && added.isEmpty() && certificate.isEmpty() && guests.isEmpty() && !listed))
        return;
    clearSaid();
}

void AddKvmView::clearSaid()
{
    guests.clear();
    containers = 0;
    listed = false;
    shown.clear();
    problem.clear();
    mayKeepBoth = false;
    useInstead.clear();
    unencryptedVnc.clear();
    plainHttp.clear();
    proxmoxAt.clear();
    added.clear();
    certificate.clear();
    Q_EMIT changed();
}

void AddKvmView::giveUpAsClosing()
{
    if (busy && !closedWhileAsking) {
        closedWhileAsking = true;
        Q_EMIT giveUpAsked();
    }
}

void AddKvmView::closed()
{
    giveUpAsClosing();
    reset();
    handedOver.wipe();
}

void AddKvmView::close()
{
    Q_EMIT closeAsked();
    giveUpAsClosing();
    reset();
}

void AddKvmView::beginAsking()
{
    shown.clear();
    closedWhileAsking = false;
    busy = true;
    problem.clear();
    useInstead.clear();
    unencryptedVnc.clear();
    plainHttp.clear();
    proxmoxAt.clear();
    mayKeepBoth = false;
    Q_EMIT changed();
}

void AddKvmView::gaveUp()
{
    busy = false;
    closedWhileAsking = false;
    problem.clear();
    useInstead.clear();
    unencryptedVnc.clear();
    plainHttp.clear();
    proxmoxAt.clear();
    Q_EMIT changed();
}

void AddKvmView::refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress,
    const QString& vncAddress)
{
    refuseOffering(sentence, keepBoth, Offers{httpsAddress, vncAddress, {}, {}});
}

void AddKvmView::refuseOffering(const QString& sentence, bool keepBoth, const Offers& offers)
{
    busy = false;
    problem = closedWhileAsking ? QString() : sentence;
    closedWhileAsking = false;
    mayKeepBoth = keepBoth && !problem.isEmpty();
    useInstead = problem.isEmpty() ? QString() : offers.https;
    unencryptedVnc = problem.isEmpty() ? QString() : offers.vnc;
    plainHttp = problem.isEmpty() ? QString() : offers.plainHttp;
    proxmoxAt = problem.isEmpty() ? QString() : offers.proxmox;
    Q_EMIT changed();
}

void AddKvmView::takeAdded(const QString& said, const QString& digestText)
{
    busy = false;
    problem.clear();
    useInstead.clear();
    unencryptedVnc.clear();
    plainHttp.clear();
    proxmoxAt.clear();
    if (closedWhileAsking) {
        closedWhileAsking = false;
        Q_EMIT changed();
        Q_EMIT addedAsItClosed(said, digestText);
        return;
    }
    added = said;
    certificate = digestText;
    ++count;
    Q_EMIT changed();
}

void AddKvmView::beginAddingAnew()
{
    added.clear();
    certificate.clear();
    beginAsking();
}

void AddKvmView::takeAddedOne(const QString& line, const QString& digestText, qint64 vmid, const QString& taken)
{
    added = added.isEmpty() ? line : added + QLatin1Char('\n') + line;
    certificate = digestText;
    ++count;
    for (QVariant& guest : guests) {
        QVariantMap row = guest.toMap();
        if (row.value(QStringLiteral("vmid")).toLongLong() == vmid) {
            row.insert(QStringLiteral("taken"), taken);
            guest = row;
        }
    }
    Q_EMIT changed();
}

void AddKvmView::refuseOne(const QString& line)
{
    problem = problem.isEmpty() ? line : problem + QLatin1Char('\n') + line;
    Q_EMIT changed();
}

void AddKvmView::endRun()
{
    busy = false;
    closedWhileAsking = false;
    Q_EMIT changed();
}

void AddKvmView::takeGuests(const QVariantList& rows, int containerCount)
{
    busy = false;
    closedWhileAsking = false;
    problem.clear();
    guests = rows;
    containers = containerCount;
    listed = true;
    Q_EMIT changed();
}

} // namespace zorv::ui
