#pragma once

#include "core/updates/held_folder.h"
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
class QSocketNotifier;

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

    // The user's cache folder the Downloads folder lies below: before each download it is held
    // and judged as the start judges it, and where it is refused nothing is made below it.
    // Without one the Downloads folder's own way is judged alone.
    void setCacheRoot(const QString& root) { cacheRoot = root; }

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
    QString packagePath() const { return current == State::ready ? packageName : QString(); }

    // Hands the verified package of a setup copy to the setup program: a copy of the program's
    // own zorv-setup, started in a session of its own with a temporary folder of its own, after
    // the hand-over record is written beside the settings. True when it was started and this
    // copy must now quit; the state stays ready.
    bool install();
    // Shows the verified tarball of a portable copy in its folder through the shower.
    bool showFile(const std::function<bool(const QString&)>& shower);

    // What came of an earlier install, told once at start (or when the setup program still at
    // work ends); empty when nothing is to be told.
    const QString& afterSetup() const { return afterText; }
    bool afterSetupWentWrong() const { return wentWrong; }

    // The hand-over record beside the settings, and the setup program's log for a version.
    static QString handOverPath(const QString& settingsFolder);
    static QString setupLogPath(const QString& settingsFolder, const QString& version);

Q_SIGNALS:
    // After every change of state, problem or offer, and after every batch of bytes read.
    void changed();
    // A newer release is offered, once per version in a process.
    void available(const QString& version);
    // What came of an earlier install (a sentence); afterSetup() keeps it.
    void afterSetupTold(const QString& sentence);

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

    bool secure();
    bool heldVerifies() const;
    bool verifyAgain();
    // Gives the verified file to the opener or shower; `refused` is the problem when it says no.
    bool handOn(const std::function<bool(const QString&)>& to, const QString& refused);
    void readHandOver();
    // Removes what earlier downloads and setup programs left in the Downloads folder.
    void removeDownloadLeftovers();
    // The Downloads folder held as the cache's folders are, made where missing.
    HeldFolder holdDownloads() const;
    void awaitedEnded();
    void removeTemporaryFolder();
    void reportResult(const QString& version);
    void tell(const QString& sentence, bool wrong);

    UpdateSource from;
    Settings& settings;
    QNetworkAccessManager& network;
    QString downloads;
    std::optional<QString> cacheRoot;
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
    QString packageName; // the package file's name, in the download folder as it was reached
    platform::Sha256Stream digest;
    int held = -1; // a read descriptor on the verified file while it is secured

    QString afterText;
    bool wentWrong = false;
    QString awaitedVersion;
    QString temporaryName;
    int awaitedEnd = -1;
    QPointer<QSocketNotifier> awaiting;
};

} // namespace zorv::core
