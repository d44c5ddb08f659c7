#include "ui/ownwall/add_kvm_view.h"

#include "base/wipe.h"

namespace zorv::ui {

AddKvmView::AddKvmView(QObject* parent)
    : QObject(parent)
{
}

AddKvmView::~AddKvmView() = default;

void AddKvmView::ask(QString& address, QString& user, QString& password, QString& group, bool keepBoth)
{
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

void AddKvmView::giveUp()
{
    if (busy)
        Q_EMIT giveUpAsked();
}

void AddKvmView::reset()
{
    if (problem.isEmpty() && added.isEmpty() && certificate.isEmpty() && count == 0)
        return;
    problem.clear();
    mayKeepBoth = false;
    useInstead.clear();
    added.clear();
    certificate.clear();
    count = 0;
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
}

void AddKvmView::close()
{
    Q_EMIT closeAsked();
    giveUpAsClosing();
    reset();
}

void AddKvmView::beginAsking()
{
    closedWhileAsking = false;
    busy = true;
    problem.clear();
    useInstead.clear();
    mayKeepBoth = false;
    Q_EMIT changed();
}

void AddKvmView::gaveUp()
{
    busy = false;
    closedWhileAsking = false;
    problem.clear();
    useInstead.clear();
    Q_EMIT changed();
}

void AddKvmView::refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress)
{
    busy = false;
    problem = closedWhileAsking ? QString() : sentence;
    closedWhileAsking = false;
    mayKeepBoth = keepBoth && !problem.isEmpty();
    useInstead = problem.isEmpty() ? QString() : httpsAddress;
    Q_EMIT changed();
}

void AddKvmView::takeAdded(const QString& said, const QString& digestText)
{
    busy = false;
    problem.clear();
    useInstead.clear();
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

} // namespace zorv::ui
