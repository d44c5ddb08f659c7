// A server source's display links, handed in for a wall nobody signs in to, and the server's
// wall files asked through it.
#include "ui/sessions/server_source.h"

#include "base/wipe.h"
#include "core/secrets/secret_store.h"
#include "core/server/server_address.h"
#include "ui/sessions/server_source_words.h"
#include "ui/wall/wall_screen.h"

namespace zorv::ui {

bool ServerSource::savedLinkIsCurrent() const
{
    if (keyInUse.isEmpty())
        return false;
    QByteArray saved = secrets.find(linkAt(url()));
    QString typed = u"#key=" + QString::fromLatin1(saved);
    QByteArray key = core::apiKeyIn(typed);
    const bool same = key == keyInUse;
    base::wipe(saved);
    base::wipe(typed);
    base::wipe(key);
    return same;
}

void ServerSource::forgetLink()
{
    secrets.forget(linkAt(url()));
    clearKey();
}

void ServerSource::handTheLinkIn(std::function<void(base::Result<core::Account>)> step)
{
    lastHandIn = elapsed.elapsed();
    ++count;
    serverClient.openDisplay(keyInUse, whileCurrent<core::Account>(
        [this, step = std::move(step)](base::Result<core::Account> who) {
            if (who || !certificateQuestion(who.error()))
                step(std::move(who));
        }));
}

void ServerSource::openByTheLink()
{
    handTheLinkIn([this](base::Result<core::Account> who) {
        if (who) {
            (void)secrets.keep(linkAt(url()), keyInUse);
            linkRenewed = true;
            enter(SourceEvent::alreadySignedIn, *who);
            return;
        }
        const base::Error& error = who.error();
        if (error.is("bad_key")) {
            forgetLink();
            setState(SourceEvent::nobodySignedIn, error.messageText());
            return;
        }
        fail(error.messageText(), true, retryDelay(error));
    });
}

void ServerSource::comeBackByTheLink()
{
    goAway();
    ++count;
    serverClient.askHealth(whileCurrent<core::Health>([this](base::Result<core::Health> health) {
        if (health) {
            locked = health->locked;
            handTheLinkInAgain();
            return;
        }
        const base::Error& error = health.error();
        if (certificateQuestion(error))
            return;
        if (error.is("devozid:other_version")) {
            clearKey();
            leave(SourceEvent::stop, error.messageText());
            return;
        }
        retryTimer.start(interval);
    }));
}

void ServerSource::handTheLinkInAgain()
{
    handTheLinkIn([this](base::Result<core::Account> who) {
        if (who) {
            linkRenewed = true;
            locked = false;
            takeAccount(*who);
            Q_EMIT whoChanged(*who);
            Q_EMIT changed();
            wallFeed.start();
            return;
        }
        const base::Error& error = who.error();
        if (error.is("bad_key")) {
            forgetLink();
            leave(SourceEvent::signedOut, error.messageText());
            return;
        }
        retryTimer.start(retryDelay(error));
    });
}

// The server dropped the session of a display link.
void ServerSource::linkSignedOut()
{
    if (linkRenewed) {
        // The session handed in again went before any status poll took it.
        goAway();
        retryTimer.start(retryDelay(base::Error("devozid:signed_out", "")));
    } else if (lastHandIn && elapsed.elapsed() - *lastHandIn < interval) {
        goAway();
        retryTimer.start(interval);
    } else {
        comeBackByTheLink();
    }
}

void ServerSource::ifAZorvStillAnswersThere(std::function<void()> then, std::function<void(base::Error)> onError)
{
    QPointer<ServerSource> self(this);
    serverClient.askHealth([self, asked = count, then = std::move(then),
                            onError = std::move(onError)](base::Result<core::Health> health) {
        if (!self || self->count != asked || !self->hasWall()) {
            onError(base::Error(QStringLiteral("devozid:not_sent"), words::wallLeft()));
            return;
        }
        if (health)
            then();
        else
            onError(base::Error(QStringLiteral("devozid:not_sent"), health.error().messageText()));
    });
}

template <typename T, typename Send>
void ServerSource::askForFiles(QObject* view, FileAnswer<T> after, std::function<void()> reset, Send send)
{
    const QPointer<QObject> asking(view);
    if (!hasWall()) {
        if (asking)
            reset();
        return;
    }
    auto answer = [asking, after = std::move(after)](base::Result<T> result) {
        if (asking)
            after(std::move(result));
    };
    ifAZorvStillAnswersThere([this, answer, send = std::move(send)]() mutable { send(std::move(answer)); },
                             [answer](base::Error error) { answer(std::move(error)); });
}

void ServerSource::exportWall(QObject* view, QList<QString> parts, base::WipedText passphrase,
                              base::WipedText password, FileAnswer<core::WallFile> after, std::function<void()> reset)
{
    auto secretsGiven = std::make_shared<std::pair<base::WipedText, base::WipedText>>(std::move(password),
                                                                                       std::move(passphrase));
    askForFiles<core::WallFile>(view, std::move(after), std::move(reset),
        [this, parts = std::move(parts), secretsGiven](FileAnswer<core::WallFile> answer) {
            serverClient.exportWall(std::move(secretsGiven->first), std::move(secretsGiven->second), parts,
                                    std::move(answer));
        });
}

void ServerSource::readFile(QObject* view, QByteArray file, base::WipedText passphrase,
                            FileAnswer<core::FileContents> after, std::function<void()> reset)
{
    auto given = std::make_shared<base::WipedText>(std::move(passphrase));
    askForFiles<core::FileContents>(view, std::move(after), std::move(reset),
        [this, file = std::move(file), given](FileAnswer<core::FileContents> answer) {
            serverClient.readFile(file, std::move(*given), std::move(answer));
        });
}

void ServerSource::takeFile(QObject* view, QByteArray file, base::WipedText passphrase, QList<QString> take,
                            FileAnswer<core::Taken> after, std::function<void()> reset)
{
    auto given = std::make_shared<base::WipedText>(std::move(passphrase));
    askForFiles<core::Taken>(view, std::move(after), std::move(reset),
        [this, file = std::move(file), given, take = std::move(take)](FileAnswer<core::Taken> answer) {
            serverClient.takeFile(file, std::move(*given), take, std::move(answer));
        });
}

} // namespace zorv::ui
