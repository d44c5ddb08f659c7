#include "core/net/shared_access.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QThread>
#include <QUrl>

#include <utility>
#include <vector>

namespace zorv::core {

namespace {

// The place whose connections a manager keeps together: scheme, host and port. An asker that
// connects to a numeric address of its host names that place too, with its host as the peer
// name, which keeps it apart from every other place.
QString placeOf(const QUrl& address)
{
    const bool https = address.scheme() == QLatin1String("https");
    return address.scheme() + QLatin1String("://") + address.host(QUrl::FullyEncoded) + u':'
        + QString::number(address.port(https ? 443 : 80));
}

struct Place {
    bool held = false;
    QByteArray trust; // how the last asker there trusted certificates
};

struct Manager {
    NetworkAccess access;
    QHash<QString, Place> places;
    int askers = 0;
    bool lasting = false;
};

// The calling thread's managers: the lasting ones first, shared by load, then the ones made
// for an asker none of them fit.
struct Managers {
    std::vector<std::unique_ptr<Manager>> all;
};

Managers& ofThisThread()
{
    static thread_local Managers own;
    return own;
}

// The application's thread lets its managers go while the application object still exists.
void endTheApplicationsManagers()
{
    ofThisThread().all.clear();
}

bool fits(const Manager& manager, const QString& place, const QByteArray& trust)
{
    const auto found = manager.places.constFind(place);
    return found == manager.places.cend() || (!found->held && found->trust == trust);
}

NetworkAccess madeManager()
{
    NetworkAccess access = makeNetworkAccess();
    access->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    access->setProxy(QNetworkProxy::NoProxy);
    return access;
}

} // namespace

SharedAccess::SharedAccess(const QUrl& address, const QByteArray& trust) : place(placeOf(address))
{
    Managers& managers = ofThisThread();
    QCoreApplication* application = QCoreApplication::instance();
    if (managers.all.empty() && application && application->thread() == QThread::currentThread()) {
        static bool routine = false;
        if (!std::exchange(routine, true))
            qAddPostRoutine(endTheApplicationsManagers);
    }
    int lastingCount = 0;
    Manager* chosen = nullptr;
    for (const std::unique_ptr<Manager>& one : managers.all) {
        if (!one->lasting)
            continue;
        ++lastingCount;
        if (fits(*one, place, trust) && (!chosen || one->askers < chosen->askers))
            chosen = one.get();
    }
    // The lasting managers are made one by one as askers come, and shared by load after.
    if (!chosen || (lastingCount < lasting && chosen->askers > 0)) {
        auto made = std::make_unique<Manager>();
        made->access = madeManager();
        made->lasting = lastingCount < lasting;
        chosen = made.get();
        managers.all.push_back(std::move(made));
    }
    Place& taken = chosen->places[place];
    taken.held = true;
    taken.trust = trust;
    ++chosen->askers;
    manager = chosen->access.get();
}

SharedAccess::~SharedAccess()
{
    Managers& managers = ofThisThread();
    for (auto at = managers.all.begin(); at != managers.all.end(); ++at) {
        Manager& one = **at;
        if (one.access.get() != manager)
            continue;
        one.places[place].held = false;
        if (--one.askers == 0 && !one.lasting)
            managers.all.erase(at);
        return;
    }
}

int SharedAccess::managers()
{
    return int(ofThisThread().all.size());
}

} // namespace zorv::core
