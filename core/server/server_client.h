#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/net/device_asker_kept.h"
#include "core/net/http_post_line.h"
#include "core/net/network_end.h"
#include "core/server/file_answers.h"
#include "core/server/history_answers.h"
#include "core/server/live_link.h"
#include "core/server/server_answers.h"
#include "core/server/session_answers.h"
#include "core/wall/media_place.h"
#include "core/wall/wall_records.h"
#include "core/wall/wall_source.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

namespace zorv::core {

// The client of one Zorv server at a time: its address and pinned certificate, the session
// cookie, and every request of its API on one road. The road caps each answer while it comes,
// gives up on one that trickles, judges the certificate, and turns every finished reply into
// the answer's bytes or one Error. Answers that suggest that no Zorv answers at the address
// put the client in doubt: new requests are held, GETs not yet answered are taken back, and a
// health check decides whether the held ones go out (GETs taken back are asked again, at most
// three times) or fail. Requests that change something are never sent twice.
//
// GUI thread only. Every callback is called exactly once, from the event loop, never before
// its operation returns, and never once the client is being destroyed.
// The wait the server asked for with its own refusal (Retry-After, whole seconds), at most
// largestMs; 0 for every other answer.
int retryAfterMs(const QNetworkReply* reply, int largestMs);
// The SHA-256 of the certificate the reply's server showed; empty when none.
QByteArray certificateDigest(const QNetworkReply* reply);
// The refusal of a certificate in the user's words, by its code ("devozid:certificate_changed",
// "devozid:certificate_signer_unknown" or "devozid:certificate_unknown").
base::Error certificateRefusal(const QByteArray& code);

class ServerClient : public QObject, public WallSource, public MediaPlace {
    Q_OBJECT
public:
    template <typename T>
    using Answer = WallSource::Answer<T>;
    // The answer's bytes, and the reply (null when no request was made).
    using Bytes = std::function<void(base::Result<QByteArray>, QNetworkReply*)>;
    using Maker = std::function<QNetworkReply*()>;

    explicit ServerClient(QObject* parent = nullptr);
    ~ServerClient() override;

    // --- the address, the certificate and the session ---
    // What the user typed, or a root the caller made of it. A new address forgets all of the
    // former server's: session, pin, doubt and waits; requests still waiting fail.
    base::Result<void> setAddress(const QString& address);
    // The SHA-256 of the certificate the server is known by; empty: none.
    void setCertificate(const QByteArray& digest);
    // A kept session token; taken only once an address is set and when it may be a cookie.
    // Empty: the session is forgotten here, without telling the server.
    void setSession(const QByteArray& token);

    // The password and code go into the request body alone and are wiped with it.
    void signIn(const QString& name, base::WipedText password, base::WipedText code, bool remember,
                Answer<Account> answer);
    // A display link's key, as apiKeyIn gave it; wiped once the request is done.
    void openDisplay(QByteArray key, Answer<Account> answer);
    // Forgets the session at once, then tells the server.
    void signOut(Answer<void> answer);
    void askSession(Answer<Session> answer);
    // Never held, never asked again: the check by which a doubt ends.
    void askHealth(Answer<Health> answer);

    // --- the wall, as a wall source ---
    void askWall(Answer<Wall> answer) override;
    void askStatus(Answer<QHash<QString, Status>> answer) override;
    // `seconds`: the oldest kept picture the server may give instead of a fresh one.
    void askSnapshot(const QString& id, int width, double seconds, Answer<Snapshot> answer) override;
    // An action's answer that cannot tell whether it was done says "devozid:unreachable".
    void act(const QString& id, const Action& action, Answer<Done> answer) override;
    // Whether a machine's error means that it did not answer (the code alone decides).
    bool saysUnreachable(const QString& id, const base::Error& error) const override;
    void askSavedActions(Answer<QList<SavedAction>> answer) override;
    void askWakeTargets(const QString& id, Answer<QList<WakeTarget>> answer) override;
    void askConsole(const QString& id, Answer<QUrl> answer) override;
    void arrange(const QList<QString>& order, Answer<QList<QString>> answer) override;
    // A ticket, then a live link that the caller owns.
    void openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer) override;
    // A server keeps no marks here.
    void forgetMark(const QString&) override {}
    void setView(const QString& id, const QString& view, Answer<QString> answer) override;

    // --- the live picture ---
    // A one-use live ticket for the machine. After a refusal with Retry-After every ask, for
    // any machine, answers that refusal at once until the wait is over.
    virtual void askLive(const QString& id, Answer<QByteArray> answer);
    // The link for a ticket, over "wss" for an https server, else "ws".
    std::unique_ptr<LiveLink> liveLinkFor(const QString& id, QByteArray ticket, Live::Need need,
                                          LiveLink::Limits limits) const;

    // --- a machine's history: the server hears one history request at a time from this
    // client, each after the wait its answer before asked for (at most 60 s) ---
    void askHistory(const QString& id, Answer<HistorySummary> answer);
    void askHistorySamples(const QString& id, Answer<HistorySamples> answer);
    // The machine's latest audit entries, and one alert picture (JPEG or PNG) by its number.
    void askDeviceActivity(const QString& id, Answer<DeviceActivity> answer);
    void askAlertPicture(const QString& id, const QString& picture, Answer<QByteArray> answer);

    // --- wall files: the server makes, reads and takes them in; this client only carries the
    // file and the choices. The password and passphrase go into the request body alone and are
    // wiped with it. A file taken in is never sent again by the client itself. ---
    // password: the signed-in user's own; passphrase: empty for a plain file; parts: names of
    // wallFileParts.
    void exportWall(base::WipedText password, base::WipedText passphrase, const QList<QString>& parts,
                    Answer<WallFile> answer);
    void readFile(const QByteArray& file, base::WipedText passphrase, Answer<FileContents> answer);
    void takeFile(const QByteArray& file, base::WipedText passphrase, const QList<QString>& take,
                  Answer<Taken> answer);

    // --- virtual media, as a media place: each listing, change, upload and question about an
    // upload is one request; the server does the work on the machine's KVM ---
    void askMedia(const QString& id, MediaPlace::Answer<MediaList> answer) override;
    void mountMedia(const QString& id, const MediaMount& mount, MediaPlace::Answer<MediaDone> answer) override;
    void unmountMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                      MediaPlace::Answer<MediaDone> answer) override;
    void deleteMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                     MediaPlace::Answer<MediaDone> answer) override;
    // The file is sent as it is read (never held whole); the function returned stops it.
    std::function<void()> uploadMedia(const QString& id, const QString& name, const QString& machine,
                                      const QString& listed, std::unique_ptr<QIODevice> file,
                                      MediaPlace::Answer<MediaUploaded> answer) override;
    void askUpload(const QString& id, MediaPlace::Answer<std::optional<MediaUploading>> answer) override;
    // The SHA-256 of the address and the session token: another sign-in gives another key.
    QByteArray placeKey() const override;
    // "devozid:unreachable" and "internal": the change may have been done.
    bool isUnreachable(const base::Error& error) const override;
    // A server's machine is judged by the listing's stamp that travels with each change.
    base::Result<void> stillTheSame(const QString& id, const QString& seen) const override;

    // --- what callers read ---
    QUrl address() const { return root; }
    bool overHttps() const { return root.scheme() == u"https"; }
    QByteArray certificate() const { return pin; }
    // The digest the server showed at the last certificate refusal.
    QByteArray shownDigest() const { return shownCertificate; }
    bool hasSession() const { return !sessionToken.isEmpty(); }
    // The session token, for the caller that keeps it in the secret store.
    QByteArray session() const { return sessionToken; }
    bool doubting() const { return inDoubt; }
    // The least wait before a display link is tried again, from the server's last refusal.
    int displayWait() const { return displayWaitMs; }

private:
    using Held = std::function<void(std::optional<base::Error>)>;

    // A machine's pictures refused in a row (larger than this program takes, or not to be
    // read), and the last refusal: from the second on, its status says why its card shows none.
    struct RefusedPictures {
        int count = 0;
        base::Error last;
    };
    void notePicture(const QString& id, const base::Result<Snapshot>& got);
    void sayWhyNoPicture(QHash<QString, Status>& statuses) const;

    // The one-at-a-time queue of history requests.
    struct InTurn {
        struct Item {
            // Starts the request; calls the function it is given with the reply once answered.
            std::function<void(std::function<void(QNetworkReply*)>)> run;
            // The item is never sent.
            std::function<void(base::Error)> fail;
            quint64 addressMark = 0;
            quint64 sessionMark = 0;
        };
        QList<Item> items;
        bool busy = false;   // an item's request is under way
        qint64 notBefore = 0; // ms on the client's clock
        QTimer timer;
    };

    // --- the road ---
    // A request to the path under the root: transfer time-out in ms, with the session cookie.
    QNetworkRequest request(const QString& path, int timeoutMs, bool withCookie) const;
    static QString devicePath(const QString& id, const QString& what);
    static QNetworkRequest withJsonBody(QNetworkRequest request);
    // A reply on a network manager of its own, ended when the reply goes: for every request
    // that changes something, so that none travels on a connection an earlier one left open.
    QNetworkReply* withOwnManager(const std::function<QNetworkReply*(QNetworkAccessManager&)>& make);
    // The one way requests go. cap: the largest answer in bytes; answers401: a 401 in the
    // server's words is this request's answer, not the end of the session.
    void ask(Maker maker, qint64 cap, bool answers401, Bytes answer, int tries = 0);
    // Calls go at once, or once a doubt is over; with the error that ended the wait, if one did.
    void whenSure(Held go);
    // A request body that holds a secret: its bytes are zeroed in place when the last holder
    // lets it go (the maker of a request, and each reply made of it). The network layer shares
    // the bytes rather than copying them, so they are zeroed where they lie, once read.
    using WipedBody = std::shared_ptr<const QByteArray>;
    static WipedBody wipedBody(QByteArray body);
    static void wipeWith(QNetworkReply* reply, WipedBody body);

    // Called with the address mark of an answer that suggests no Zorv answers at the address.
    void enterDoubt(quint64 mark);

    void setUpManager(QNetworkAccessManager* access) const;
    void makeManagerAnew();
    void sendOut(Maker& maker, qint64 cap, bool answers401, Bytes answer, int tries);
    // Takes the reply's answer up to `cap` bytes; the reply was started within readWindow(cap).
    void awaitAnswer(QNetworkReply* reply, qint64 cap, bool answers401, Bytes answer);
    // The most of an answer of at most `cap` bytes that its reply holds ahead of the client.
    static qint64 readWindow(qint64 cap);
    void takeAnswer(QNetworkReply* reply, QTimer* giveUp, detail::Kept<Bytes>* kept, QByteArray taken, bool answers401,
                    quint64 mark);
    void checkCertificateErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void checkPinnedCertificate(QNetworkReply* reply);
    void takeBack(const QList<QPointer<QNetworkReply>>& replies);
    void askWhatAnswersNow();
    void releaseHeld(const std::optional<base::Error>& outcome);
    void takeSessionCookie(const QNetworkReply* reply, quint64 mark);
    void forgetToken();
    // Calls the function on the next turn of the event loop, while the client lives.
    void later(std::function<void()> step);
    // A POST or PUT of a JSON body on a manager of its own; the body is wiped once sent.
    void askChange(const QByteArray& verb, const QString& path, int timeoutMs, WipedBody body, bool answers401,
                   Bytes answer, qint64 cap = answerLimit);
    // The answer to a change: a body the test refuses, a cut-off answer and a proxy's error
    // cannot tell whether the change was done.
    base::Result<QByteArray> checkChangeAnswer(base::Result<QByteArray> result, const QNetworkReply* reply, quint64 mark,
                                               const std::function<bool(const QByteArray&)>& test);
    // The same from what is known of the answer: its status (0: none), whether it was larger
    // than is taken, and whether its words are not the server's.
    base::Result<QByteArray> checkChangeAnswer(base::Result<QByteArray> result, int status, bool tooLarge,
                                               bool notTheServers, quint64 mark,
                                               const std::function<bool(const QByteArray&)>& test);
    // An upload's answer over its own line, read by the road's rules.
    base::Result<MediaUploaded> uploadAnswer(base::Result<DeviceAsker::Reply> got, const HttpPostLine& line,
                                             quint64 mark, const QString& problem);
    void changeMedia(const QString& path, const QByteArray& body, MediaPlace::Answer<MediaDone> answer);
    void askInTurn(InTurn::Item item);
    void nextInTurn();
    template <typename T, typename Reader>
    void askHistoryPart(const QString& path, Answer<T> answer, Reader reader);
    template <typename T, typename Reader>
    static void readInto(Answer<T> answer, Reader reader, base::Result<QByteArray> result);
    template <typename T, typename Reader>
    void askRead(const QNetworkRequest& request, qint64 cap, bool picture, Answer<T> answer, Reader reader);

    bool ending = false; // the destructor runs: nothing more is answered
    NetworkAccess manager;
    QUrl root;
    QByteArray sessionToken;
    quint64 sessionMark = 0;
    QByteArray pin;
    QByteArray shownCertificate;
    // Why the certificate of the last connection that was not let in was refused, until one is
    // let in: the requests that waited for that connection fail with its handshake and take it.
    QByteArray lastRefusal;
    bool inDoubt = false;
    quint64 doubtCount = 0;
    bool askingWhatAnswers = false;
    QList<Held> held;
    quint64 addressMark = 0;
    QHash<QString, RefusedPictures> refusedPictures;
    QList<QPointer<QNetworkReply>> repliesOut;
    int displayWaitMs = 0;
    QElapsedTimer clock;
    qint64 signInNotBefore = 0;
    qint64 liveNotBefore = 0;
    base::Error liveRefusal;
    InTurn inTurn;
    int uploadTimeoutMs = 360000;
};

template <typename T, typename Reader>
void ServerClient::readInto(Answer<T> answer, Reader reader, base::Result<QByteArray> result)
{
    if (!result)
        answer(result.takeError());
    else
        answer(reader(*result));
}

template <typename T, typename Reader>
void ServerClient::askRead(const QNetworkRequest& made, qint64 cap, bool picture, Answer<T> answer, Reader reader)
{
    const quint64 mark = addressMark;
    ask([this, made, picture] {
            QNetworkReply* reply = manager->get(made);
            if (picture)
                reply->setProperty("picture", true);
            return reply;
        },
        cap, false,
        [this, mark, answer = std::move(answer), reader = std::move(reader)](base::Result<QByteArray> result,
                                                                            QNetworkReply* reply) {
            if (!result) {
                answer(result.takeError());
                return;
            }
            base::Result<T> read = reader(*result, reply);
            if (!read)
                enterDoubt(mark);
            answer(std::move(read));
        });
}

} // namespace zorv::core
