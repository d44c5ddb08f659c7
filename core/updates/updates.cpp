#include "core/updates/updates.h"

#include "core/net/answer_taking.h"
#include "core/store/settings.h"
#include "core/updates/folder_judgement.h"
#include "core/updates/leftovers.h"
#include "core/updates/release_version.h"
#include "core/updates/held_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace zorv::core {

namespace {

constexpr int feedBudgetMs = 30000;
constexpr int packageBudgetMs = 900000;
constexpr int transferTimeoutMs = 15000;
constexpr qint64 readAhead = 131072;
constexpr qint64 pieceBytes = 65536;
constexpr qint64 redirectBodyLimit = 65536;
constexpr qint64 secondsBetweenChecks = 86400;

QString say(const char* sentence) { return QCoreApplication::translate("zorv::core::Updates", sentence); }

QString timedOut() { return say("The update request timed out. Try again later."); }
QString unreachable() { return say("The update service could not be reached securely. Try again later."); }
// A server that answered, but with no update: its status, and never its own words.
QString answered(int status)
{
    return say("The update service answered with HTTP status %1 instead of the update. Try again later.").arg(status);
}
QString cutOff() { return say("The update download was cut off before its end. Try again later."); }
QString tooLarge() { return say("The update download is larger than expected."); }
QString noFolder() { return say("The update download folder could not be created."); }
// A folder on the way to the downloads that another user may change: which, and why.
QString notOnlyYours(const QString& folder, const QString& why)
{
    return say("%1 is no folder for Zorv's updates, as %2: nothing was downloaded.")
        .arg(QDir::toNativeSeparators(folder), why);
}

} // namespace

Updates::Updates(UpdateSource source, Settings& settings, QNetworkAccessManager& network, QString downloads,
                 Clock clock, QObject* parent)
    : QObject(parent), from(std::move(source)), settings(settings), network(network), downloads(std::move(downloads)),
      clock(std::move(clock))
{
    // Update requests never pass through a proxy.
    network.setProxy(QNetworkProxy::NoProxy);
    current = canCheck() ? State::idle : State::unavailable;
    budget.setSingleShot(true);
    connect(&budget, &QTimer::timeout, this, [this] { fail(timedOut()); });
    readHandOver();
    removeDownloadLeftovers();
}

void Updates::removeDownloadLeftovers()
{
    // One copy of the program runs, and this one has begun no download yet: while no setup
    // program is at work on a download it was handed, every download and setup folder here is
    // a leftover (of a download killed half-way, or of an install that has ended) and goes now.
    // Otherwise only old ones go.
    const int days = awaiting ? 7 : 0;
    const QDateTime at = now();
    for (const Packaging packaging : {Packaging::portable, Packaging::setup})
        removeLeftovers(downloads, QStringLiteral("update-"), packageFileName(packaging), at, days);
    removeLeftovers(downloads, QLatin1String(setupTempPrefix), QString(), at, days);
}

HeldFolder Updates::holdDownloads() const
{
    return cacheRoot ? holdCacheFolder(downloads, *cacheRoot) : holdFolder(downloads);
}

Updates::~Updates()
{
    budget.stop();
    dropReply();
    closeDownload();
    delete awaiting;
    if (awaitedEnd >= 0)
        ::close(awaitedEnd);
}

bool Updates::canCheck() const
{
    return isUpdateAddress(from.feed) && from.publicKey.size() == 64 && releaseVersion(from.runningVersion).has_value();
}

bool Updates::automatic() const { return settings.values().check_updates; }

QDateTime Updates::lastCheck() const { return settings.values().last_update_check; }

QDateTime Updates::now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }

void Updates::check()
{
    if (!canCheck() || current == State::checking || current == State::downloading || current == State::ready)
        return;
    offered.reset();
    feedBody.clear();
    trouble.clear();
    lastAttempt = now();
    current = State::checking;
    request(Kind::feed, from.feed, 0);
    Q_EMIT changed();
}

void Updates::checkIfDue(const QDateTime& at)
{
    if (!automatic() || !at.isValid() || current == State::checking || current == State::downloading
        || current == State::ready)
        return;
    if (lastAttempt.isValid() && at >= lastAttempt && lastAttempt.secsTo(at) < secondsBetweenChecks)
        return;
    check();
    if (current == State::checking)
        lastAttempt = at;
}

void Updates::download()
{
    if (current != State::offered || !offered)
        return;
    if (offered->expires <= now()) {
        fail(say("This update information has expired. Check for updates again."));
        return;
    }
    closeDownload();
    // The folders on the way, from the cache's root down, are judged as the start judges the
    // cache's folders, before anything is made or written there: what is missing is made for the
    // user alone and judged as made, a link of the user's own to a folder of the user's own is
    // taken as it was judged, and nothing is made below a cache that is refused.
    const HeldFolder place = holdDownloads();
    if (!place.isHeld()) {
        fail(notOnlyYours(downloads, place.why()));
        return;
    }
    // For the setup packaging nobody else lists it either.
    if (from.packaging == Packaging::setup && !narrowToUser(place)) {
        fail(noFolder());
        return;
    }
    const HeldFolder made = makeUniqueFolderIn(place, QStringLiteral("update-"));
    if (!made.isHeld()) {
        fail(noFolder());
        return;
    }
    downloadFolder = made.reached();
    removeOnDrop = true;
    // Made in the very folder made and judged, the user's alone whatever the umask: a leftover
    // others may write to is never removed.
    const QByteArray name = QFile::encodeName(packageFileName(from.packaging));
    const int file = ::openat(made.descriptor(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
    if (file < 0 || !packageFile.open(file, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (file >= 0)
            ::close(file);
        fail(say("The update package could not be saved."));
        return;
    }
    packageName = QDir(downloadFolder).filePath(packageFileName(from.packaging));
    digest.reset();
    trouble.clear();
    current = State::downloading;
    request(Kind::package, offered->package, 0);
    Q_EMIT changed();
}

void Updates::cancel()
{
    if (current != State::checking && current != State::downloading && current != State::ready)
        return;
    budget.stop();
    dropReply();
    closeDownload();
    feedBody.clear();
    trouble.clear();
    receivedBytes = 0;
    current = offered ? State::offered : State::idle;
    Q_EMIT changed();
}

void Updates::setAutomatic(bool on)
{
    if (on == automatic())
        return;
    auto values = settings.values();
    values.check_updates = on;
    // The store takes the record before writing: the choice holds even when the write fails.
    if (!settings.save(values).ok())
        trouble = say("This choice could not be saved. It applies until Zorv closes.");
    Q_EMIT changed();
}

void Updates::request(Kind requestKind, const QUrl& address, int timeLeftMs)
{
    receivedBytes = 0;
    redirectBytes = 0;
    kind = requestKind;
    asked = address;
    QNetworkRequest ask(address);
    ask.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    ask.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    ask.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    ask.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    ask.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ask.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    ask.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Zorv-Devozid-Updater"));
    ask.setRawHeader("Accept-Encoding", "identity");
    ask.setRawHeader("Accept", kind == Kind::feed ? "application/json" : "application/octet-stream");
    ask.setTransferTimeout(transferTimeoutMs);
    // The authority is read as a request goes, not when this object is made: reading it loads
    // the TLS backend, which the program's start does not wait for.
    if (const QList<QSslCertificate> authorities = authoritiesOf(from.authority); !authorities.isEmpty()) {
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(authorities);
        ask.setSslConfiguration(trust);
    }
    reply = startWithin(readAhead, [&] { return network.get(ask); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &Updates::readArrived);
    connect(reply, &QNetworkReply::readyRead, this, &Updates::readArrived);
    connect(reply, &QNetworkReply::finished, this, &Updates::replyEnded);
    budget.start(timeLeftMs > 0 ? timeLeftMs : (kind == Kind::feed ? feedBudgetMs : packageBudgetMs));
}

bool Updates::redirectAllowed(const QUrl& target) const
{
    return kind == Kind::package && reply && reply->error() == QNetworkReply::NoError
        && isReleaseRedirect(asked, asked.resolved(target), from.hosts);
}

void Updates::readArrived()
{
    if (!reply)
        return;
    if (kind == Kind::package && !offered) {
        fail(say("The update information is no longer available. Check again."));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!target.isEmpty()) {
        if (!redirectAllowed(target)) {
            fail(unreachable());
            return;
        }
        redirectBytes += reply->readAll().size();
        if (redirectBytes > redirectBodyLimit)
            fail(unreachable());
        return;
    }
    const qint64 limit = kind == Kind::package ? offered->bytes : maxFeedBytes;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limit) {
        fail(tooLarge());
        return;
    }
    while (reply && reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(pieceBytes);
        if (receivedBytes + piece.size() > limit) {
            fail(tooLarge());
            return;
        }
        receivedBytes += piece.size();
        if (kind == Kind::feed) {
            feedBody += piece;
            continue;
        }
        if (packageFile.write(piece) != piece.size()) {
            fail(say("The update package could not be saved. Check the free disk space."));
            return;
        }
        digest.add(piece);
    }
    Q_EMIT changed();
}

void Updates::replyEnded()
{
    if (!reply || sender() != reply)
        return;
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!target.isEmpty() && redirectAllowed(target)) {
        const QUrl next = asked.resolved(target);
        const int left = budget.remainingTime();
        dropReply();
        if (left <= 0) {
            fail(timedOut());
            return;
        }
        request(Kind::package, next, left);
        Q_EMIT changed();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (target.isEmpty() && status != 0 && status != 200) {
        fail(answered(status));
        return;
    }
    if (target.isEmpty() && status == 200 && reply->error() == QNetworkReply::RemoteHostClosedError) {
        fail(cutOff());
        return;
    }
    if (!target.isEmpty() || reply->error() != QNetworkReply::NoError || status != 200) {
        fail(unreachable());
        return;
    }
    readArrived();
    if (!reply)
        return;
    dropReply();
    if (kind == Kind::package)
        packageEnded();
    else
        feedEnded();
}

void Updates::packageEnded()
{
    const bool verified = offered && receivedBytes == offered->bytes && digest.digest() == offered->sha256
        && packageFile.flush();
    if (!verified) {
        fail(say("The downloaded update failed verification. Nothing was installed."));
        return;
    }
    packageFile.close();
    setState(State::ready);
}

void Updates::feedEnded()
{
    const QDateTime at = now();
    auto read = readFeed(feedBody, from.publicKey, at, from.packaging, from.target);
    feedBody.clear();
    if (!read.ok()) {
        fail(say("The update information is invalid, expired or not signed by Zorv."));
        return;
    }
    auto values = settings.values();
    values.last_update_check = at;
    if (!settings.save(values).ok())
        trouble = say("The check succeeded, but its date could not be saved.");
    UpdateOffer offer = std::move(read).value();
    const auto release = releaseVersion(offer.version);
    const auto running = releaseVersion(from.runningVersion);
    const bool newer = release && running && (*release > *running || (*release == *running && from.target != from.build));
    if (!newer) {
        setState(State::latest);
        return;
    }
    const QString version = offer.version;
    offered = std::move(offer);
    current = State::offered;
    if (version != lastAnnounced) {
        lastAnnounced = version;
        Q_EMIT available(version);
    }
    Q_EMIT changed();
}

void Updates::dropReply()
{
    budget.stop();
    if (!reply)
        return;
    QNetworkReply* const ending = reply;
    reply = nullptr;
    ending->disconnect(this);
    ending->abort();
    ending->deleteLater();
}

void Updates::closeDownload()
{
    if (packageFile.isOpen())
        packageFile.close();
    if (held >= 0)
        ::close(held);
    held = -1;
    // Through the descriptors of its folders, and not at all where another user may change them.
    if (!downloadFolder.isEmpty() && removeOnDrop)
        removeOwnFolder(downloadFolder);
    downloadFolder.clear();
    removeOnDrop = false;
    packageFile.setFileName(QString());
    packageName.clear();
}

void Updates::fail(const QString& sentence)
{
    budget.stop();
    dropReply();
    closeDownload();
    feedBody.clear();
    trouble = sentence;
    current = State::failed;
    Q_EMIT changed();
}

void Updates::setState(State state)
{
    current = state;
    Q_EMIT changed();
}

} // namespace zorv::core
