#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace zorv::core {
class SecretStore;
class Settings;
} // namespace zorv::core

namespace zorv::ui {

class AlertsView;
class ServerSource;

// The saved Zorv servers that the first session watches for the alerts view while no window
// shows them: one server source of its own per server ("monitor"), signed in with the kept
// session, whose wall and statuses go to the alerts view under the account's identity. A
// server that wants a sign-in or a certificate reviewed, or that does not answer, becomes a
// note under the server's identity with no account. It also keeps the table of identities:
// which account is known on which server address, at most one per address. GUI thread only.
class BackgroundServers : public QObject {
    Q_OBJECT
public:
    static constexpr int mostServers = 32;

    // interval: the status poll and retry base of every source it makes, in ms.
    BackgroundServers(core::Settings& settings, core::SecretStore& secrets, int interval, QObject* parent = nullptr);
    // Every source goes without a word to the alerts view.
    ~BackgroundServers() override;

    void useAlertsView(AlertsView* view);

    // The addresses worth watching, as URL texts, at most 32: the saved servers, then the last
    // server used when a session of it is kept in the secret store.
    QStringList candidates() const;
    // Watches every candidate but those given (shown or owned by a window), and drops the
    // sources of addresses that are no longer candidates or are given.
    void keep(const QSet<QString>& elsewhere);
    // Drops the sources of the address: their identities no longer run.
    void drop(const QString& address);
    // Drops every source.
    void dropAll();
    // The addresses watched now, in the order they were taken up.
    QStringList watched() const;
    // The source watching the address, or null.
    ServerSource* sourceOf(const QString& address) const;

    // Records that the identity is the one known for the address: every other identity of that
    // address leaves the table and the alerts view (the one chosen there is replaced by it).
    void record(const QString& identity, const QString& address);
    // The address of an identity; empty when unknown.
    QString addressOf(const QString& identity) const { return identities.value(identity); }
    // The identity known for an address; empty when none.
    QString identityOf(const QString& address) const;

Q_SIGNALS:
    // The table of identities changed.
    void identitiesChanged();

private:
    struct Watched {
        QString address;
        std::unique_ptr<ServerSource> source;
        QString key;     // the identity of the account signed in there; empty until it enters
        QString noteKey; // the server's identity without an account
        QString note;    // the note last told under noteKey; empty when none
    };

    void watch(const QString& address);
    void follow(Watched& one);
    void tellState(Watched& one);
    void takeAccount(Watched& one, const QString& name);
    void let(std::unique_ptr<Watched> one);
    // Lets go of every source whose address the function names.
    void letWhere(const std::function<bool(const QString&)>& gone);
    Watched* find(const ServerSource* source);

    core::Settings& settings;
    core::SecretStore& secrets;
    int interval;
    QPointer<AlertsView> alerts;
    std::vector<std::unique_ptr<Watched>> servers;
    QHash<QString, QString> identities; // identity -> address
};

} // namespace zorv::ui
