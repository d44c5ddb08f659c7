#include "ui/sessions/background_servers.h"

#include "core/rules/server_root.h"
#include "core/secrets/secret_store.h"
#include "core/store/settings.h"
#include "core/wall/wall_feed.h"
#include "ui/alerts/alerts_view.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_source.h"

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>

namespace zorv::ui {

namespace {

QString words(const char* text)
{
    return QCoreApplication::translate("Session", text);
}

} // namespace

BackgroundServers::BackgroundServers(core::Settings& settings, core::SecretStore& secrets, int interval,
                                     QObject* parent)
    : QObject(parent)
    , settings(settings)
    , secrets(secrets)
    , interval(interval)
{
}

BackgroundServers::~BackgroundServers()
{
    for (auto& one : servers)
        one->source->disconnect(this);
    servers.clear();
}

void BackgroundServers::useAlertsView(AlertsView* view)
{
    alerts = view;
}

QStringList BackgroundServers::candidates() const
{
    QStringList found;
    const core::SettingsValues& values = settings.values();
    for (const QString& address : values.servers)
        if (!found.contains(address))
            found.append(address);
    if (!values.server.isEmpty()) {
        const auto root = core::serverRoot(values.server);
        if (root.ok()) {
            const QString text = root.value().toString();
            if (!values.servers.contains(text) && !secrets.find(QStringLiteral("session at ") + text).isEmpty())
                found.append(text);
        }
    }
    if (found.size() > mostServers)
        found.resize(mostServers);
    return found;
}

void BackgroundServers::keep(const QSet<QString>& elsewhere)
{
    const QStringList wanted = candidates();
    letWhere([&](const QString& address) { return !wanted.contains(address) || elsewhere.contains(address); });
    for (const QString& address : wanted)
        if (!elsewhere.contains(address) && !sourceOf(address))
            watch(address);
}

void BackgroundServers::drop(const QString& address)
{
    letWhere([&](const QString& watched) { return watched == address; });
}

void BackgroundServers::letWhere(const std::function<bool(const QString&)>& gone)
{
    std::vector<std::unique_ptr<Watched>> going;
    for (auto it = servers.begin(); it != servers.end();) {
        if (gone((*it)->address)) {
            going.push_back(std::move(*it));
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& one : going)
        let(std::move(one));
}

void BackgroundServers::dropAll()
{
    letWhere([](const QString&) { return true; });
}

QStringList BackgroundServers::watched() const
{
    QStringList addresses;
    for (const auto& one : servers)
        addresses.append(one->address);
    return addresses;
}

ServerSource* BackgroundServers::sourceOf(const QString& address) const
{
    for (const auto& one : servers)
        if (one->address == address)
            return one->source.get();
    return nullptr;
}

BackgroundServers::Watched* BackgroundServers::find(const ServerSource* source)
{
    for (const auto& one : servers)
        if (one->source.get() == source)
            return one.get();
    return nullptr;
}

QString BackgroundServers::identityOf(const QString& address) const
{
    for (auto it = identities.cbegin(); it != identities.cend(); ++it)
        if (it.value() == address)
            return it.key();
    return {};
}

void BackgroundServers::record(const QString& identity, const QString& address)
{
    if (identity.isEmpty() || address.isEmpty())
        return;
    bool moved = identities.value(identity) != address;
    QStringList others;
    for (auto it = identities.cbegin(); it != identities.cend(); ++it)
        if (it.value() == address && it.key() != identity)
            others.append(it.key());
    for (const QString& other : others) {
        identities.remove(other);
        moved = true;
        if (!alerts)
            continue;
        const bool chosen = alerts->scope() == other;
        alerts->removeSource(other);
        if (chosen)
            alerts->addSource(identity, false);
    }
    identities.insert(identity, address);
    if (moved)
        Q_EMIT identitiesChanged();
}

// A source that goes is told nothing more: its signals are cut before it is let go, and it is
// deleted once the call that let it go has returned (it may be the one emitting now).
void BackgroundServers::let(std::unique_ptr<Watched> one)
{
    ServerSource* source = one->source.release();
    source->disconnect(this);
    source->feed().disconnect(this);
    if (alerts) {
        if (!one->key.isEmpty())
            alerts->sourceLost(one->key);
        alerts->removeSource(one->noteKey);
    }
    source->reset();
    source->deleteLater();
}

void BackgroundServers::watch(const QString& address)
{
    auto one = std::make_unique<Watched>();
    one->address = address;
    one->noteKey = serverIdentity(QUrl(address), QString());
    one->source = std::make_unique<ServerSource>(QStringLiteral("monitor"), settings, secrets, interval);
    one->source->setMonitoring(true);
    record(one->noteKey, address);
    Watched& kept = *one;
    servers.push_back(std::move(one));
    follow(kept);
    kept.source->connectTo(address);
}

void BackgroundServers::follow(Watched& one)
{
    ServerSource* source = one.source.get();
    connect(source, &ServerSource::changed, this, [this, source] {
        if (Watched* w = find(source))
            tellState(*w);
    });
    auto account = [this, source](const core::Account& who) {
        if (Watched* w = find(source))
            takeAccount(*w, who.name);
    };
    connect(source, &Source::entered, this, account);
    connect(source, &Source::whoChanged, this, account);
    connect(source, &Source::left, this, [this, source] {
        if (Watched* w = find(source); w && alerts && !w->key.isEmpty())
            alerts->sourceLost(w->key);
    });
    core::WallFeed* feed = &source->feed();
    connect(feed, &core::WallFeed::wallChanged, this, [this, source, feed] {
        if (Watched* w = find(source); w && alerts && source->hasWall() && !w->key.isEmpty())
            alerts->takeMachines(w->key, feed->machines());
    });
    connect(feed, &core::WallFeed::statusObserved, this, [this, source, feed](bool fresh) {
        Watched* w = find(source);
        if (!w || !source->hasWall())
            return;
        if (alerts && !w->key.isEmpty())
            alerts->takeStatuses(w->key, feed->statuses(), fresh);
        if (fresh)
            source->tick();
    });
}

void BackgroundServers::tellState(Watched& one)
{
    if (!alerts)
        return;
    if (one.source->hasWall()) {
        if (!one.note.isEmpty()) {
            one.note.clear();
            alerts->removeSource(one.noteKey);
        }
        return;
    }
    record(one.noteKey, one.address);
    const QString stage = one.source->standing().stage;
    const QString note = stage == QStringLiteral("signIn") ? words("Sign in again to resume monitoring")
                         : stage == QStringLiteral("trust")
                             ? words("Review this server's certificate to resume monitoring")
                             : words("Connecting; open this source if it needs attention");
    if (note == one.note)
        return;
    one.note = note;
    alerts->sourceNeedsAttention(one.noteKey, serverTitle(one.address), note);
}

void BackgroundServers::takeAccount(Watched& one, const QString& name)
{
    if (!alerts)
        return;
    const QString key = serverIdentity(QUrl(one.address), name);
    if (!one.key.isEmpty() && one.key != key)
        alerts->sourceLost(one.key);
    one.key = key;
    record(key, one.address);
    alerts->sourceMonitoring(key, false, serverTitle(one.address));
}

} // namespace zorv::ui
