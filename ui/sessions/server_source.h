#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/server/server_client.h"
#include "core/wall/wall_feed.h"
#include "ui/sessions/source.h"
#include "ui/sessions/source_state.h"
#include "ui/wall/wall_screen.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {
class SecretStore;
class Settings;
struct SettingsValues;
} // namespace zorv::core

namespace zorv::ui {


// The wait in ms before a server source tries again after `failures` failures in a row: the
// interval (1 below 2) doubled once per failure, at most 20 times and to at most 300000, and
// never less than the wait the server itself asked for.
int retryDelay(int interval, int failures, int serverWaitMs);

// One Zorv server's wall as a source of the wall: it finds out what answers at a typed
// address, has the user review an unknown or changed certificate, signs in with name,
// password and code (keeping the session in the secret store when asked to), opens a display
// link's wall in place of a sign-in, notices when the server stops answering or signs the
// user out, and keeps trying in the background where that is wanted. Every state change goes
// through nextState. The server's own wall files go through it too, while signed in.
//
// Kept in the secret store, each name followed by the server's root address: "session at "
// (a remembered session) and "display link at " (a display link's key). Kept in the settings:
// "server", "servers", "reached_encrypted" and "certificates". Nothing of a secret is logged.
//
// GUI thread only. Every answer of the server is taken only while the source lives and no
// newer exchange started since it was asked (the generation).
class ServerSource : public Source {
    Q_OBJECT
public:
    // What the session view shows of the source.
    struct Standing {
        QString stage = QStringLiteral("address"); // "address", "trust", "signIn" or "wall"
        bool busy = false;
        QString problem;
        QString address;   // the server's host and port, fully encoded
        QString suggested; // the server used last, as addresses are shown
        QString certificate;       // while a certificate is reviewed: the one shown
        QString certificateBefore; // and the one known before, when it differs
        bool encrypted = false;
        bool asksName = false;
        bool asksCode = false;
        QString account;
        QString role;
        bool inContact = true;
        QString awaySince;
        bool manages = false;
        bool ownWall = false; // the session's to fill
        bool locked = false;
        bool tryingAgain = false;

        friend bool operator==(const Standing&, const Standing&) = default;
    };
    // The local date and time; tests hand in their own.
    using Clock = std::function<QDateTime()>;
    template <typename T>
    using FileAnswer = std::function<void(base::Result<T>)>;

    // key: "server" for a session's own server, "monitor" for one watched in the background.
    // interval: ms, the base of every retry delay and the feed's status period.
    ServerSource(QString key, core::Settings& settings, core::SecretStore& secrets, int interval,
                 QObject* parent = nullptr);
    ~ServerSource() override;

    // Set right after construction for a source that watches a server in the background: it
    // never uses display links and never asks a person anything by itself.
    void setMonitoring(bool on) { watching = on; }
    bool monitoring() const { return watching; }
    // The wall screen told of display sessions; may be null.
    void setWallScreen(WallScreen* screen) { wallScreen = screen; }
    void useClock(Clock clock) { now = std::move(clock); }

    // Starts contact with a typed address (a display link's "#key=" included). Only while idle.
    void connectTo(const QString& address);
    // Only while the sign-in form is shown. remember: keep the session in the secret store.
    void signIn(const QString& name, base::WipedText password, base::WipedText code, bool remember);
    void signOut();
    // Pins the certificate the server showed and contacts it again.
    void trustCertificate();
    // Ends the retrying of a server that did not answer.
    void stopTrying();
    // Forgets the display key in use and leaves the server, signed in or not (another server
    // is to be chosen).
    void disconnectFromServer();
    // Leaves any wall and returns to idle without a word.
    void reset();
    // Asks the server who is signed in now; calls back with the account's id, empty when none.
    void verifyAccount(std::function<void(QString)> callback);

    Standing standing() const;
    SourceState state() const { return current; }
    // Lower-case hex SHA-256 of the server's address, a line feed and the session token: the
    // key that keeps live pictures of different servers and sessions apart.
    QString sessionKey() const;
    core::ServerClient& client() { return serverClient; }

    // --- display links ---
    // The key in use is the server's saved display link.
    bool savedLinkIsCurrent() const;
    // Forgets the saved display link and the key in use.
    void forgetLink();
    // Runs then only when the signed-in server still answers; else onError with
    // "devozid:not_sent".
    void ifAZorvStillAnswersThere(std::function<void()> then, std::function<void(base::Error)> onError);

    // --- the server's wall files, only while signed in ---
    // view: the files view asking; after and reset are called only while it lives. reset is
    // called when there is no signed-in wall to ask.
    void exportWall(QObject* view, QList<QString> parts, base::WipedText passphrase, base::WipedText password,
                    FileAnswer<core::WallFile> after, std::function<void()> reset);
    void readFile(QObject* view, QByteArray file, base::WipedText passphrase, FileAnswer<core::FileContents> after,
                  std::function<void()> reset);
    void takeFile(QObject* view, QByteArray file, base::WipedText passphrase, QList<QString> take,
                  FileAnswer<core::Taken> after, std::function<void()> reset);

    // --- the source ---
    QString key() const override { return word; }
    core::WallSource& wall() override { return serverClient; }
    core::ServerClient* server() override { return &serverClient; }
    core::MediaPlace* media() override;
    core::ScreenWatch* screenWatch() override { return nullptr; }
    core::WallFeed& feed() override { return wallFeed; }
    bool hasWall() const override;
    bool lostContact() const override { return current == SourceState::away; }
    bool inContact() const override { return current == SourceState::signedIn; }
    bool manages() const override { return admin; }
    quint64 generation() const override { return count; }
    void tick() override;

Q_SIGNALS:
    // Some field of the standing may have changed.
    void changed();

private:
    // --- building blocks ---
    QString url() const;
    void setState(SourceEvent event, const QString& text);
    void leave(SourceEvent event, const QString& text);
    void fail(const QString& text, bool retry, int delay);
    int retryDelay(const base::Error& error);
    bool certificateQuestion(const base::Error& error);
    bool mustEnroll(const core::Account& account);
    // The answer handler of a request asked under the current generation.
    template <typename T>
    std::function<void(base::Result<T>)> whileCurrent(std::function<void(base::Result<T>)> step);
    void takeAccount(const core::Account& account);
    // Changes the settings through the function and saves them when it says they changed.
    void changeSettings(const std::function<bool(core::SettingsValues&)>& change);
    void clearKey();

    // --- contact and sign-in ---
    void askWhatAnswersThere();
    void ifAZorvAnswersThere(std::function<void()> then);
    void askWhoIsSignedIn();
    void enter(SourceEvent event, const core::Account& account);
    void sendSignIn(const QString& name, std::shared_ptr<base::WipedText> password,
                    std::shared_ptr<base::WipedText> code, bool remember);
    void retryStep();
    void contactStep();
    void signedOutStep();
    void goAway();
    void askWhoItIsNow();

    // --- display links ---
    // Hands the key in use to the server; a certificate question is handled before step.
    void handTheLinkIn(std::function<void(base::Result<core::Account>)> step);
    void openByTheLink();
    void comeBackByTheLink();
    void handTheLinkInAgain();
    void linkSignedOut();
    template <typename T, typename Send>
    void askForFiles(QObject* view, FileAnswer<T> after, std::function<void()> reset, Send send);

    QString word;
    bool watching = false;
    core::Settings& settings;
    core::SecretStore& secrets;
    core::ServerClient serverClient;
    core::WallFeed wallFeed;
    SourceState current = SourceState::idle;
    quint64 count = 0;
    QString problem;
    QString account;
    bool admin = false;
    QString role;
    bool asksName = false;
    bool asksCode = false;
    bool locked = false;
    QString awaySince;
    Clock now;
    QByteArray keyInUse; // a display link's key: wiped when let go
    QTimer retryTimer;
    int ticks = 0;
    QElapsedTimer elapsed;
    std::optional<qint64> lastHandIn;
    bool tryingAgain = false;
    int interval;
    int failureCount = 0;
    bool linkRenewed = false;
    QPointer<WallScreen> wallScreen;
};

template <typename T>
std::function<void(base::Result<T>)> ServerSource::whileCurrent(std::function<void(base::Result<T>)> step)
{
    return [self = QPointer<ServerSource>(this), asked = count, step = std::move(step)](base::Result<T> result) {
        if (self && self->count == asked)
            step(std::move(result));
    };
}

} // namespace zorv::ui
