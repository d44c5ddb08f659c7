#pragma once

#include "core/updates/update_feed.h"
#include "core/updates/update_source.h"
#include "platform/sha256_stream.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zorv::core {

class Settings;

// The one process-wide updater: checks the signed feed, holds the offer, downloads the offered
// package into a fresh folder of the Downloads cache and verifies it by length and SHA-256
// before anything may hand it on. GUI thread only; one request at a time.
class Updates : public QObject {
    Q_OBJECT

public:
    enum class State : int { unavailable, idle, checking, latest, offered, downloading, ready, failed };
    using Clock = std::function<QDateTime()>;

    // The network manager is this object's alone: it is set to use no proxy. The clock gives
    // the UTC time now (the system's when none is given).
    Updates(UpdateSource source, Settings& settings, QNetworkAccessManager& network, QString downloads,
            Clock clock = {}, QObject* parent = nullptr);
    ~Updates() override;

    // The feed address, key and running version allow checking at all.
    bool canCheck() const;
    // Begins a check now (not while checking, downloading or holding a verified file).
    void check();
    // Begins a check when automatic checks are on and none began in the last day (or the clock
    // went back before the last one).
    void checkIfDue(const QDateTime& now);
    // Downloads the offered package.
    void download();
    // Stops a check or a download, or lays the verified file aside (its folder goes).
    void cancel();
    // Turns automatic checks on or off (check_updates).
    void setAutomatic(bool on);

    State state() const { return current; }
    const QString& problem() const { return trouble; }
    const std::optional<UpdateOffer>& offer() const { return offered; }
    qint64 received() const { return receivedBytes; }
    const UpdateSource& source() const { return from; }
    bool automatic() const;
    QDateTime lastCheck() const;
    // The verified file while ready; empty otherwise.
    QString packagePath() const { return current == State::ready ? packageFile.fileName() : QString(); }

Q_SIGNALS:
    // After every change of state, problem or offer, and after every batch of bytes read.
    void changed();
    // A newer release is offered, once per version in a process.
    void available(const QString& version);

private:
    enum class Kind { feed, package };

    void request(Kind kind, const QUrl& address, int timeLeftMs);
    void readArrived();
    void replyEnded();
    bool redirectAllowed(const QUrl& target) const;
    void packageEnded();
    void feedEnded();
    void dropReply();
    void closeDownload();
    void fail(const QString& sentence);
    void setState(State state);
    QDateTime now() const;

    UpdateSource from;
    Settings& settings;
    QNetworkAccessManager& network;
    QString downloads;
    Clock clock;
    State current = State::unavailable;
    QString trouble;
    QDateTime lastAttempt;
    QString lastAnnounced;
    std::optional<UpdateOffer> offered;

    QPointer<QNetworkReply> reply;
    QUrl asked; // the address of the running request, as this object asked it
    QTimer budget;
    Kind kind = Kind::feed;
    QByteArray feedBody;
    qint64 receivedBytes = 0;
    qint64 redirectBytes = 0;

    QString downloadFolder;
    bool removeOnDrop = false;
    QFile packageFile;
    platform::Sha256Stream digest;
};

} // namespace zorv::core
