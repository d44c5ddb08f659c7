// A server source's contact with its server, its certificate review and its sign-in.
#include "ui/sessions/server_source.h"

#include "base/wipe.h"
#include "core/rules/server_root.h"
#include "core/secrets/secret_store.h"
#include "core/server/server_address.h"
#include "core/server/server_answers.h"
#include "core/store/settings.h"
#include "core/wall/media_place.h"
#include "ui/sessions/server_source_words.h"
#include "ui/wall/wall_screen.h"

#include <QCryptographicHash>
#include <QLocale>

#include <algorithm>
#include <type_traits>

namespace zorv::ui {

namespace {

constexpr qsizetype serversKept = 32;
constexpr qint64 longestRetry = 300000;

bool isCertificateCode(const base::Error& error)
{
    return error.is("devozid:certificate_unknown") || error.is("devozid:certificate_changed");
}

// The client as the server's media place, where its kind serves virtual media.
template <typename Client>
core::MediaPlace* mediaOf(Client& client)
{
    if constexpr (std::is_convertible_v<Client*, core::MediaPlace*>)
        return &client;
    else
        return nullptr;
}

} // namespace

int retryDelay(int interval, int failures, int serverWaitMs)
{
    const qint64 base = interval < 2 ? 1 : interval;
    const qint64 delay = std::min(base << std::clamp(failures, 0, 20), longestRetry);
    return int(std::max<qint64>(delay, serverWaitMs));
}

ServerSource::ServerSource(QString key, core::Settings& settings, core::SecretStore& secrets, int interval,
                           QObject* parent)
    : Source(parent), word(std::move(key)), settings(settings), secrets(secrets), wallFeed(serverClient, interval),
      now([] { return QDateTime::currentDateTime(); }), interval(interval)
{
    elapsed.start();
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(interval);
    connect(&retryTimer, &QTimer::timeout, this, &ServerSource::retryStep);
    connect(&wallFeed, &core::WallFeed::contactChanged, this, &ServerSource::contactStep);
    connect(&wallFeed, &core::WallFeed::signedOut, this, &ServerSource::signedOutStep);
    connect(&wallFeed, &core::WallFeed::certificateRefused, this,
            [this] { leave(SourceEvent::certificateRefused, {}); });
    connect(&wallFeed, &core::WallFeed::otherVersion, this, [this](const QString& text) {
        clearKey();
        leave(SourceEvent::stop, text);
    });
}

ServerSource::~ServerSource()
{
    wallFeed.stop();
    clearKey();
}

core::MediaPlace* ServerSource::media()
{
    return mediaOf(serverClient);
}

bool ServerSource::hasWall() const
{
    return current == SourceState::signedIn || current == SourceState::away;
}

QString ServerSource::url() const
{
    return serverClient.address().toString();
}

// --- building blocks ---

void ServerSource::setState(SourceEvent event, const QString& text)
{
    current = nextState(current, event);
    problem = text;
    if (current > SourceState::contacting)
        tryingAgain = false;
    Q_EMIT changed();
    Q_EMIT stateChanged();
}

void ServerSource::leave(SourceEvent event, const QString& text)
{
    ++count;
    retryTimer.stop();
    tryingAgain = false;
    wallFeed.stop();
    Q_EMIT left();
    account.clear();
    admin = false;
    role.clear();
    asksCode = false;
    Q_EMIT emptied();
    setState(event, text);
}

void ServerSource::fail(const QString& text, bool retry, int delay)
{
    tryingAgain = retry && (watching || savedLinkIsCurrent());
    setState(SourceEvent::failed, text);
    if (tryingAgain)
        retryTimer.start(std::max(delay, interval));
}

int ServerSource::retryDelay(const base::Error& error)
{
    if (error.is("devozid:not_sent"))
        return interval;
    return ui::retryDelay(interval, failureCount++, serverClient.displayWait());
}

bool ServerSource::certificateQuestion(const base::Error& error)
{
    if (!isCertificateCode(error))
        return false;
    leave(SourceEvent::certificateRefused, {});
    return true;
}

bool ServerSource::mustEnroll(const core::Account& who)
{
    if (!who.mustEnroll)
        return false;
    secrets.forget(sessionAt(url()));
    serverClient.setSession({});
    leave(SourceEvent::stop, words::mustEnroll());
    return true;
}

void ServerSource::takeAccount(const core::Account& who)
{
    account = who.name;
    admin = who.role == u"admin";
    role = who.token ? QStringLiteral("display") : who.role;
    if (who.token && wallScreen)
        wallScreen->add(url());
}

void ServerSource::changeSettings(const std::function<bool(core::SettingsValues&)>& change)
{
    core::SettingsValues values = settings.values();
    if (change(values))
        (void)settings.save(std::move(values));
}

void ServerSource::clearKey()
{
    keyInUse.detach();
    base::wipe(keyInUse);
    keyInUse.clear();
}

// --- contact ---

void ServerSource::connectTo(const QString& address)
{
    stopTrying();
    if (nextState(current, SourceEvent::connect) == current)
        return;
    base::Result<QUrl> root = core::serverRoot(address);
    if (!root) {
        problem = root.error().messageText();
        Q_EMIT changed();
        return;
    }
    if (root->scheme() == u"http" && settings.values().reached_encrypted.contains(root->host())) {
        if (address.trimmed().startsWith(u"http://", Qt::CaseInsensitive)) {
            problem = words::reachedEncrypted();
            Q_EMIT changed();
            return;
        }
        root->setScheme(QStringLiteral("https"));
    }
    if (base::Result<void> set = serverClient.setAddress(root->toString()); !set) {
        problem = set.error().messageText();
        Q_EMIT changed();
        return;
    }
    serverClient.setCertificate(settings.values().certificates.value(serverClient.address().authority()));
    QByteArray kept = secrets.find(sessionAt(url()));
    serverClient.setSession(kept);
    base::wipe(kept);
    if (watching && !serverClient.hasSession()) {
        setState(SourceEvent::connect, {});
        setState(SourceEvent::nobodySignedIn, {});
        return;
    }
    clearKey();
    keyInUse = core::apiKeyIn(address);
    if (keyInUse.isEmpty()) {
        QByteArray saved = secrets.find(linkAt(url()));
        QString typed = u"#key=" + QString::fromLatin1(saved);
        keyInUse = core::apiKeyIn(typed);
        base::wipe(saved);
        base::wipe(typed);
    }
    if (watching)
        clearKey();
    failureCount = 0;
    linkRenewed = false;
    setState(SourceEvent::connect, {});
    locked = false;
    askWhatAnswersThere();
}

void ServerSource::askWhatAnswersThere()
{
    ifAZorvAnswersThere([this] { askWhoIsSignedIn(); });
}

void ServerSource::ifAZorvAnswersThere(std::function<void()> then)
{
    ++count;
    serverClient.askHealth(whileCurrent<core::Health>([this, then = std::move(then)](base::Result<core::Health> health) {
        if (health) {
            locked = health->locked;
            then();
            return;
        }
        const base::Error& error = health.error();
        if (certificateQuestion(error))
            return;
        if (current == SourceState::contacting)
            fail(error.messageText(), !error.is("devozid:other_version"), 0);
        else
            setState(SourceEvent::stop, error.messageText());
    }));
}

void ServerSource::askWhoIsSignedIn()
{
    ++count;
    serverClient.askSession(whileCurrent<core::Session>([this](base::Result<core::Session> session) {
        if (!session) {
            if (!certificateQuestion(session.error()))
                fail(session.error().messageText(), true, 0);
            return;
        }
        if (!session->initialized) {
            fail(words::notSetUp(), true, 0);
            return;
        }
        asksName = session->askName;
        asksCode = false;
        if (session->user) {
            enter(SourceEvent::alreadySignedIn, *session->user);
            return;
        }
        secrets.forget(sessionAt(url()));
        if (keyInUse.isEmpty())
            setState(SourceEvent::nobodySignedIn, {});
        else
            openByTheLink();
    }));
}

void ServerSource::enter(SourceEvent event, const core::Account& who)
{
    if (mustEnroll(who))
        return;
    if (watching && who.token) {
        leave(SourceEvent::stop, words::openTheDisplayWall());
        return;
    }
    const QString root = url();
    if (!watching && !who.token) {
        QByteArray kept = secrets.find(sessionAt(root));
        const bool remembered = !kept.isEmpty();
        base::wipe(kept);
        changeSettings([&](core::SettingsValues& values) {
            QList<QString> servers = values.servers;
            servers.removeAll(root);
            if (remembered)
                servers.prepend(root);
            servers = servers.mid(0, serversKept);
            const bool differs = servers != values.servers;
            values.servers = std::move(servers);
            return differs;
        });
    }
    changeSettings([&](core::SettingsValues& values) {
        bool differs = false;
        if (!watching && values.server != root) {
            values.server = root;
            differs = true;
        }
        const QString host = serverClient.address().host();
        if (serverClient.overHttps() && !values.reached_encrypted.contains(host)) {
            values.reached_encrypted.append(host);
            differs = true;
        }
        return differs;
    });
    ticks = 0;
    asksCode = false;
    locked = false;
    takeAccount(who);
    Q_EMIT entered(who);
    setState(event, {});
    wallFeed.start();
}

// --- sign-in ---

void ServerSource::signIn(const QString& name, base::WipedText password, base::WipedText code, bool remember)
{
    if (nextState(current, SourceEvent::signInSent) == current)
        return;
    setState(SourceEvent::signInSent, {});
    auto keptPassword = std::make_shared<base::WipedText>(std::move(password));
    auto keptCode = std::make_shared<base::WipedText>(std::move(code));
    ifAZorvAnswersThere([this, name, keptPassword, keptCode, remember] {
        sendSignIn(name, keptPassword, keptCode, remember);
    });
}

void ServerSource::sendSignIn(const QString& name, std::shared_ptr<base::WipedText> password,
                              std::shared_ptr<base::WipedText> code, bool remember)
{
    ++count;
    QString trimmedCode = asksCode ? code->view().trimmed().toString() : QString();
    base::WipedText sentCode(trimmedCode);
    const bool nameAsked = asksName;
    const bool codeAsked = asksCode;
    serverClient.signIn(asksName ? name.trimmed() : QString(), std::move(*password), std::move(sentCode), remember,
        whileCurrent<core::Account>([this, remember, nameAsked, codeAsked](base::Result<core::Account> who) {
            if (!who) {
                const base::Error& error = who.error();
                if (certificateQuestion(error))
                    return;
                QString text = error.messageText();
                if (error.is("name_required") && !nameAsked) {
                    asksName = true;
                    text.clear();
                } else if (error.is("code_required") && !codeAsked) {
                    asksCode = true;
                    text.clear();
                }
                setState(error.is("devozid:unreachable") ? SourceEvent::failed : SourceEvent::signInRefused, text);
                return;
            }
            if (remember) {
                QByteArray token = serverClient.session();
                (void)secrets.keep(sessionAt(url()), token);
            } else {
                secrets.forget(sessionAt(url()));
            }
            enter(SourceEvent::signInAccepted, *who);
        }));
}

void ServerSource::signOut()
{
    if (nextState(current, SourceEvent::signedOut) == current)
        return;
    const QString root = url();
    secrets.forget(sessionAt(root));
    secrets.forget(linkAt(root));
    clearKey();
    changeSettings([&](core::SettingsValues& values) { return values.servers.removeAll(root) > 0; });
    if (wallScreen)
        wallScreen->remove(root);
    serverClient.signOut([](base::Result<void>) {});
    leave(SourceEvent::signedOut, {});
}

void ServerSource::trustCertificate()
{
    const QByteArray digest = serverClient.shownDigest();
    if (nextState(current, SourceEvent::certificateTrusted) == current || digest.isEmpty())
        return;
    const QString authority = serverClient.address().authority();
    changeSettings([&](core::SettingsValues& values) {
        values.certificates.insert(authority, digest);
        return true;
    });
    serverClient.setCertificate(digest);
    setState(SourceEvent::certificateTrusted, {});
    locked = false;
    askWhatAnswersThere();
}

// --- keeping in contact ---

void ServerSource::retryStep()
{
    if (current == SourceState::away && !keyInUse.isEmpty()) {
        comeBackByTheLink();
        return;
    }
    if (!tryingAgain || current != SourceState::idle)
        return;
    setState(SourceEvent::connect, problem);
    locked = false;
    askWhatAnswersThere();
}

void ServerSource::contactStep()
{
    if (!wallFeed.inContact()) {
        goAway();
        return;
    }
    if (!linkRenewed && nextState(current, SourceEvent::contactBack) != current)
        setState(SourceEvent::contactBack, {});
}

void ServerSource::goAway()
{
    if (nextState(current, SourceEvent::contactLost) == current)
        return;
    awaySince = QLocale::system().toString(now(), QLocale::ShortFormat);
    setState(SourceEvent::contactLost, {});
}

void ServerSource::signedOutStep()
{
    secrets.forget(sessionAt(url()));
    if (keyInUse.isEmpty())
        leave(SourceEvent::signedOut, words::signedOut());
    else
        linkSignedOut();
}

void ServerSource::tick()
{
    ++ticks;
    if (!hasWall())
        return;
    if (ticks % 15 == 0)
        askWhoItIsNow();
    if (linkRenewed) {
        linkRenewed = false;
        failureCount = 0;
        if (nextState(current, SourceEvent::contactBack) != current)
            setState(SourceEvent::contactBack, {});
    }
}

void ServerSource::askWhoItIsNow()
{
    serverClient.askSession(whileCurrent<core::Session>([this](base::Result<core::Session> session) {
        if (!session || !session->user || mustEnroll(*session->user))
            return;
        if (watching && session->user->token) {
            leave(SourceEvent::stop, words::openTheDisplayWall());
            return;
        }
        takeAccount(*session->user);
        Q_EMIT whoChanged(*session->user);
        Q_EMIT changed();
    }));
}

void ServerSource::verifyAccount(std::function<void(QString)> callback)
{
    QPointer<ServerSource> self(this);
    serverClient.askSession([self, asked = count, callback = std::move(callback)](base::Result<core::Session> session) {
        if (!self || self->count != asked || !self->hasWall() || !session || !session->user
            || self->mustEnroll(*session->user)) {
            callback({});
            return;
        }
        self->takeAccount(*session->user);
        Q_EMIT self->whoChanged(*session->user);
        Q_EMIT self->changed();
        callback(session->user->id);
    });
}

void ServerSource::stopTrying()
{
    if (!tryingAgain)
        return;
    tryingAgain = false;
    retryTimer.stop();
    ++count;
    if (current == SourceState::contacting)
        setState(SourceEvent::stop, problem);
    else
        Q_EMIT changed();
}

void ServerSource::disconnectFromServer()
{
    clearKey();
    leave(SourceEvent::stop, {});
}

void ServerSource::reset()
{
    if (hasWall())
        leave(SourceEvent::stop, {});
    ++count;
    retryTimer.stop();
    tryingAgain = false;
    clearKey();
    current = SourceState::idle;
    problem.clear();
    ticks = 0;
    asksCode = false;
}

// --- what is shown ---

ServerSource::Standing ServerSource::standing() const
{
    Standing shown;
    const bool onWall = hasWall();
    const bool signingIn = current == SourceState::signInAsked || current == SourceState::signingIn;
    const bool reviewing = current == SourceState::reviewingCertificate;
    const bool early = current == SourceState::idle || current == SourceState::contacting;
    if (reviewing)
        shown.stage = QStringLiteral("trust");
    else if (signingIn)
        shown.stage = QStringLiteral("signIn");
    else if (onWall)
        shown.stage = QStringLiteral("wall");
    shown.busy = current == SourceState::signingIn || (current == SourceState::contacting && !tryingAgain);
    shown.problem = problem;
    shown.address = serverClient.address().authority(QUrl::FullyEncoded);
    if (const base::Result<QUrl> suggested = core::serverRoot(settings.values().server))
        shown.suggested = core::serverAddressText(*suggested);
    if (reviewing) {
        const QByteArray presented = serverClient.shownDigest();
        shown.certificate = core::fingerprintText(presented);
        const QByteArray before = settings.values().certificates.value(serverClient.address().authority());
        if (!before.isEmpty() && before != presented)
            shown.certificateBefore = core::fingerprintText(before);
    }
    shown.encrypted = serverClient.overHttps();
    shown.asksName = asksName;
    shown.asksCode = asksCode;
    shown.account = account;
    if (onWall)
        shown.role = role;
    shown.inContact = current != SourceState::away;
    if (current == SourceState::away)
        shown.awaySince = awaySince;
    shown.manages = admin && onWall;
    shown.locked = locked && signingIn;
    shown.tryingAgain = tryingAgain && early;
    return shown;
}

QString ServerSource::sessionKey() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(serverClient.address().toEncoded(QUrl::FullyEncoded));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(serverClient.session());
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace zorv::ui
