#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/net/device_asker.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/board_holds.h"
#include "core/wall/driver_paces.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class AwakeLine;
class DeviceLine;
class KvmdConsoleLine;
class KvmdStream;
struct KvmdKept;

// The driver of one PiKVM (kvmd) device on this PC's wall. It signs in with the password the
// wall hands it, looks at the device on the wall's pace and keeps the Status to show, fetches
// pictures, and carries out actions, presses and media changes. Every request goes through
// request() or ask(), which take the session token from withToken(); a device that does not
// answer is held down for a growing while (the reach hold), so that it costs at most one
// request per hold. Lives on the GUI thread and blocks nowhere; every callback is called
// once, never before the call that took it returns.
class KvmdDevice : public OwnDevice, public OwnMedia {
    Q_OBJECT

public:
    // Where the device is and how it is trusted.
    struct WayIn {
        QUrl address; // http:// or https://
        QString user;
        bool knownByCertificate = false; // trusted by its pinned certificate, not by the system
        QByteArray certificate;          // SHA-256 of the pinned certificate; empty when none
    };

    // One request to the device: the asker's request and four rules of the device's own.
    // A new one is a GET with an answer limit of 2 MiB that keeps "X-UStreamer-Online".
    struct Ask : DeviceAsker::Ask {
        Ask();
        bool evenWhenDown = false; // goes out while the device is held down
        bool countsReach = true;   // a failure to reach the device counts toward the hold
        std::function<void()> beforeSend; // called once the token is at hand, before sending
        bool owed = false;         // while it waits for a token, stop() answers it "stopped"
    };

    // One HTTP answer of the device.
    struct Reply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;     // media type, lower case, without parameters
        QByteArray ustreamerOnline; // "X-UStreamer-Online", trimmed and lower-cased; empty: none
        QList<QNetworkCookie> cookies;
        QByteArray location;        // "location" as sent, trimmed; empty: none
    };

    // What one request has tried already.
    struct Tries {
        bool sessionRenewed = false; // refused with 401 or 403 once and sent again signed in anew
    };

    // Which kvmd device answers; empty texts where it does not say.
    struct Identity {
        QString model;    // at most 40 units
        QString version;  // at most 40 units
        QString hostname; // at most 80 units
    };

    // Milliseconds of a steady clock; tests hand in their own.
    using Clock = std::function<qint64()>;
    using Answer = std::function<void(base::Result<Reply>)>;
    using TokenAnswer = std::function<void(base::Result<QByteArray>)>;
    using PictureAnswer = std::function<void(base::Result<Snapshot>)>;

    // Takes the password over (the text handed in is wiped) and copies the paces.
    KvmdDevice(const WayIn& way, QString password, const KvmdPace& paces, QObject* parent = nullptr);
    ~KvmdDevice() override;

    Status status() const override;
    bool lookDue() const override;
    void look() override;
    // Calls `done` on a later turn: true when the time ran out with the look still under way.
    void afterLook(int milliseconds, std::function<void(bool)> done) override;
    void askSnapshot(int width, PictureAnswer answer) override;
    void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) override;
    void tidy() override;
    void stop() override;
    std::unique_ptr<OwnLive> makeLive() override;

    // A picture for a viewer fed picture by picture: a kept one only while it is fresh.
    void askLivePicture(int width, PictureAnswer answer);
    // Which device answers; signs in first when there is no token.
    void identify(std::function<void(base::Result<Identity>)> answer);
    // Forgets the sign-in waits earned by that address, user and password.
    static void forgetSignIns(const WayIn& way, const QString& password, const KvmdPace& paces);
    // The holder the wall keeps for this device's record; handed in right after construction.
    void takeSwitchKeyHolder(std::shared_ptr<KvmdKept> holder);
    // The session token, signing in first when there is none.
    void withToken(TokenAnswer answer);

    // The device clock from now on (tests); times already noted are read on the new clock.
    void useClock(Clock clock);

    // Keyboard, mouse and video lines.
    // A console line (keyboard and mouse) made with the session token, not open yet: it
    // opens by itself on the next turn. Or the sign-in's Error, or "not_allowed" while a
    // refusal of a fresh token holds.
    void openConsole(std::function<void(base::Result<std::unique_ptr<KvmdConsoleLine>>)> done);
    // Asked when a console line opened with this token ended "auth_failed": the Error that
    // replaces the line's own, when the device refused a token this program had just got.
    std::optional<base::Error> consoleRefused(const QByteArray& lineToken);
    // The Janus signalling line, made and not yet opened: the caller connects, then opens it.
    void openVideoLine(std::function<void(base::Result<std::unique_ptr<DeviceLine>>)> done);
    // A new picture stream, opening itself on the next turn.
    std::unique_ptr<KvmdStream> openStream();

    // Actions and power presses, through the power board or a paired Fingerbot.
    void act(const Action& action, std::function<void(base::Result<Done>)> answer) override;
    // Whether a request that failed so may still have been carried out: "timeout", "dropped"
    // or "action_unknown".
    static bool mayHaveReached(const base::Error& error);
    // The machine's power as the board tells it, and whether the board is busy pressing; asks
    // twice when the board says it is not enabled. Calls back once, never before it returns.
    void askTheBoard(std::function<void(std::optional<bool> power, bool busy)> answer);

    // Virtual media.
    std::optional<MediaOffers> mediaWays() const override;
    void askMedia(std::function<void(base::Result<MediaList>)> answer) override;
    void mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer) override;
    void unmountMedia(const QString& name, std::function<void(base::Result<MediaDone>)> answer) override;
    void deleteMedia(const QString& name, std::function<void(base::Result<MediaDone>)> answer) override;
    std::function<void()> uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
                                      std::function<void(base::Result<MediaUploaded>)> answer) override;
    std::optional<MediaUploading> uploadUnderWay() const override;
    // Takes an "msd" event of the event line into the kept drive state; false for any other
    // message, which is left to the other readers.
    bool takeDriveEvent(const QByteArray& text);

Q_SIGNALS:
    // The status to show may have changed.
    void statusChanged();
    // A sign-in gave a new session token.
    void passGiven();
    // The event line said something of the power board, or ended.
    void boardSaid();

private:
    friend struct KvmdDeviceProbe; // the tests' look inside
    friend struct KvmdLiveReads;   // what the live picture reads of the device
    friend class KvmdStream;

    // A callback of an owed request, shared between the request and stop().
    struct Owed {
        Answer call;
    };
    struct SignInOut;
    struct LoginOutcome {
        enum Kind { none, failed, wrongPassword, signedIn };
        Kind kind = none;
        bool answered = false;
        base::Error error;
        QByteArray token;
    };
    // The last picture fetched for a size word.
    struct KeptPicture {
        Snapshot snapshot;
        qint64 askedAt = 0; // the ask time of the fetch that brought it
        qint64 cameAt = 0;
    };
    struct PictureFailure {
        qint64 at = 0;
        base::Error error;
    };
    struct Gathered;
    struct ListedNow;
    struct Listing;
    struct Upload;
    using DoneAnswer = std::function<void(base::Result<Done>)>;
    using BoardAnswer = std::function<void(std::optional<bool> power, bool busy)>;
    using MediaAnswer = std::function<void(base::Result<MediaDone>)>;
    using DriveAnswer = std::function<void(base::Result<QJsonObject>)>;
    using ChangeAnswer = std::function<void(std::optional<base::Error>)>;
    using ListingAnswer = std::function<void(base::Result<ListedNow>)>;
    using UploadAnswer = std::function<void(base::Result<MediaUploaded>)>;
    using LeftAnswer = std::function<void(std::optional<QString>)>; // what is left on the device
    using MountMatch = std::function<bool(const MountedMedia&)>;
    // One watch of the board after a press whose effect can be seen.
    struct Watch {
        bool expectOn = false;     // a press from off; false: a hold from on
        bool seen = false;         // the board gave a power reading, not the expected one
        bool told = false;         // the outcome was given
        quint64 changesAtStart = 0; // boardChanges when the click's clear answer came
        DoneAnswer done;
    };

    // The device clock, in milliseconds.
    qint64 now() const;
    // The certificate relay of the device's askers: passed on once per device object.
    void passOnCertificate(const QByteArray& der);
    // Takes a new Status in: the one road by which the status to show changes.
    void settle(Status status);
    // Settles a failed look.
    void failed(const base::Error& error);
    // Makes an asker for this device with its paces.
    DeviceAsker::Where where() const;
    DeviceAsker::Paces askerPaces() const;
    SignInPacing& pacing() const;
    std::shared_ptr<SignInPacing> pacingShared() const;
    SignInPacing::Key signInKey() const;
    SignInPacing::Paces signInBases() const;

    // Requests.
    static Reply replyOf(DeviceAsker::Reply&& got);
    void request(const Ask& ask, Answer answer);
    void request(const Ask& ask, Answer answer, Tries tries);
    void ask(const Ask& ask, std::function<void(base::Result<QJsonObject>)> answer);
    void send(const Ask& ask, const QByteArray& token, Answer answer);
    void answered(const Ask& ask, const QByteArray& tokenUsed, Tries tries, base::Result<Reply> got,
                  const Answer& answer);
    void noteReached();
    base::Error noteUnreached(const base::Error& error, bool evenWhenDown);
    std::optional<base::Error> sentToHttps(int status, const QByteArray& location) const;
    std::optional<base::Error> sessionRefused(const QByteArray& tokenUsed, Tries& tries);
    bool heldDown() const;

    // Sign-in.
    std::optional<base::Error> pacingSays() const;
    bool otherSignInUnderWay() const;
    void waitForTheOtherSignIn();
    void afterTheOtherSignIn();
    void signIn();
    void afterTheCheck(DeviceAsker* signInAsker, const Ask& login, std::optional<base::Error> error,
                       bool answered);
    void sendSignIn(DeviceAsker* signInAsker, const Ask& login);
    static LoginOutcome readLogin(const SignInOut& out, const base::Result<Reply>& got);
    void afterLogin(const LoginOutcome& outcome);
    void signInDone(const base::Result<QByteArray>& result);
    void stillThere(std::function<void(std::optional<base::Error>)> done);
    void expectUp(std::function<void(std::optional<base::Error>)> done);
    void expectUpOnceLooked(std::function<void(std::optional<base::Error>)> done);
    // The last step of identify(): the hostname, from a KVM that has that call.
    void identifyHost(Identity identity, const std::function<void(base::Result<Identity>)>& answer);
    // Reads the version answer: whether the device has the request, and its result.
    std::optional<QJsonObject> readVersion(const Reply& reply);

    // Looks.
    void lookFurther(const QJsonObject& streamer);
    void finishLook(const std::shared_ptr<Gathered>& gathered);
    bool fillFromPictures(Status& status) const;
    void noteUnwiredPowerLight(Status& status);
    QByteArray switchKey() const;

    // Pictures and the awake line.
    void askPicture(int width, bool live, PictureAnswer answer);
    void picture(const QString& word, qint64 askedAt, bool live, PictureAnswer answer);
    void fetch(const QString& word, qint64 askedAt);
    void fetched(const QString& word, qint64 askedAt, bool fullSize, quint64 generation,
                 base::Result<Reply> got);
    void fetchFailed(const QString& word, const base::Error& error);
    // The status as the card shows it: a device that answers but none of whose pictures come
    // says why.
    void sayWhyNoPicture(Status& shown) const;
    void answerWaiters(const QString& word, const base::Result<Snapshot>& result);
    void dropPictures();
    void openAwakeLine();
    void keepAwakeLine();
    void closeAwakeLine();

    // Keyboard, mouse and video lines.
    // Whether a picture stream runs, or a video line is open: both want pictures.
    bool picturesStreamed() const;
    bool videoLineOpen() const;
    // Tells the picture streams still running that the device is gone.
    void leaveStreams();
    // The stream's request, handed over as soon as it exists, and what went wrong with it.
    base::Result<QNetworkReply*> openReply(const Ask& ask, const QByteArray& sessionToken);
    std::optional<base::Error> replyFailure(const QNetworkReply* reply) const;
    // Makes sure a young event line is open (it wakes the streamer) and says so as an Error.
    base::Error wakeStreamer();
    // A picture came within the look pace since the device was made or its input switched.
    bool pictureLately() const;

    // The power board and the Fingerbot as the event line tells them.
    // A board state heard on the event line while it is open and fresh, or nothing.
    std::optional<QJsonObject> freshBoardState() const;
    // One text message of the event line.
    void takeEvent(const QByteArray& text);
    // The event line's last board state is no longer current.
    void forgetHeardBoard();
    // Asks the Fingerbot's battery when that is due.
    void askBatteryWhenDue();
    // The Fingerbot part of the status: present while one is known to be paired.
    std::optional<FingerbotFacts> fingerbotFacts() const;
    // Hands presses still under way to the process-wide holds (the device is going).
    void leavePresses();
    // The holds this device presses under, and its KVM's name there.
    BoardHolds& holds() const;
    BoardHolds::Key holdKey() const;
    // The next look is due at once.
    void makeLookDue();
    // "power_unknown": the board says off while the screen shows a picture. The refusal of a
    // press opens with "Nothing was pressed: " and goes on with powerUnknownWhy, the note that
    // the status carries before any press.
    base::Error powerUnknown() const;
    QString powerUnknownWhy() const;
    // Whether a short press of the power button is refused now for that reason.
    bool powerPressRefused() const;
    // What this KVM is known not to have, and the power press it refuses now (the status's
    // `refuses`).
    QMap<QString, QString> refusedNow() const;
    // "invalid": a call of the other make's kvmd that this KVM does not have, for "reboot" or "wol".
    static base::Error noSuchCall(const QString& kind);

    // Actions (kvmd_device_actions.cpp).
    void actAnswered(const QString& kind, int port, base::Result<Reply> got, const DoneAnswer& done);
    void tookTheSwitch(int port);

    // Power board presses (kvmd_device_board.cpp).
    void pressBoard(const QString& kind, const Ask& ask, DoneAnswer done);
    std::optional<QJsonObject> enabledBoardState() const;
    void askTheBoardAgain(int tries, std::optional<QJsonObject> known, BoardAnswer answer);
    void decideThePress(const QString& kind, const Ask& ask, std::optional<bool> power, bool busy,
                        const DoneAnswer& ended);
    void sendTheClick(const QString& kind, const Ask& ask, std::optional<bool> power, const DoneAnswer& ended);
    void judgeTheClick(const QString& kind, std::optional<bool> power, qint64 pressMs, base::Result<Reply> got,
                       const DoneAnswer& ended);
    void afterTheClick(const QString& kind, std::optional<bool> power, const DoneAnswer& ended);
    void lookForTheChange(const std::shared_ptr<Watch>& watch);
    void sawTheBoard(const std::shared_ptr<Watch>& watch, std::optional<bool> power);
    void tellTheWatch(const std::shared_ptr<Watch>& watch, const QString& note);
    // Calls back once the KVM's hold has run out (at once when nothing holds it).
    void waitOutTheHold(const BoardHolds::Key& key, std::function<void()> then);

    // Fingerbot presses and questions (kvmd_device_fingerbot.cpp).
    void pressFingerbot(const QString& kind, DoneAnswer done);
    void pressFingerbotOnceIdle(const QString& kind, const DoneAnswer& ended);
    void clickTheFingerbot(const QString& kind, const DoneAnswer& ended);
    void judgeTheFingerbot(qint64 pressMs, base::Result<Reply> got, const DoneAnswer& ended);
    void askWhetherOneIsPaired(std::function<void(base::Result<std::optional<bool>>)> answer);
    void noteWhetherPaired(bool paired);
    std::optional<base::Error> fingerbotRefusal(quint64 press) const;

    // Virtual media.
    // Whether a look should read the drive state now.
    bool driveWanted() const;
    // Reads "/api/msd" and keeps what it says.
    void askTheDrive(bool evenWhenDown, bool countsReach, std::function<void(base::Result<QJsonObject>)> answer);
    // The media part and the "media" capability of a status whose look had no error.
    void fillMedia(Status& status) const;
    // The device as the remembered digests know it: its address, fully encoded.
    QString mediaDevice() const;
    // The query item "image" with every "+" of the name sent as "%2B".
    static QUrlQuery imageQuery(const QString& name);
    // Keeps a drive state read or heard; tells the wall when what it shows changed.
    void keepTheDrive(const QJsonObject& state, bool fromEvents);
    // One change request; refusals worded with `what` ("choose the image", ...).
    void changeTheDrive(const QString& path, const QUrlQuery& query, const QString& what, ChangeAnswer answer);
    // Reads the drive until the name is listed, gone, or listed whole with the size
    // (Listing::Goal), or the wait ran out: then answers the last state read.
    void listUntil(const QString& name, int wait, int goal, qint64 expected, ListingAnswer answer);
    void listingRound(const std::shared_ptr<Listing>& listing);
    // The steps of a mount after its first read.
    void mountedAlready(const QString& machine, const MediaAnswer& answer);
    void chosenRead(const MediaMount& mount, bool restart, const MediaAnswer& answer, base::Result<QJsonObject> got);
    void connectChosen(const MediaMount& mount, bool restart, const MountMatch& match, const MediaAnswer& answer);
    void mountedOtherwise(const std::optional<MountedMedia>& found, const QString& image, bool chosenIsOurs,
                          const MediaAnswer& answer);
    // Restarts the machine through the power board; answers the sentence for the note.
    void restartForMedia(const QString& machine, std::function<void(base::Result<QString>)> answer);
    // The steps of an upload.
    void checkBeforeWriting(const std::shared_ptr<Upload>& upload, base::Result<QJsonObject> got);
    void carry(const std::shared_ptr<Upload>& upload, const QByteArray& token);
    void written(const std::shared_ptr<Upload>& upload, const QByteArray& tokenUsed,
                 base::Result<DeviceAsker::Reply> got);
    void endUpload(const std::shared_ptr<Upload>& upload, base::Result<QString> result);
    // Cleans up after a failed upload and answers what is left of it on the device.
    void discard(const QString& name, LeftAnswer answer);
    void discardOnceIdle(const QString& name, qint64 deadline, LeftAnswer answer);
    void removeLeftover(const QString& name, const LeftAnswer& answer);

    QUrl address;
    QString user;
    bool knownByCertificate = false;
    QByteArray certificate;
    base::WipedText password;
    KvmdPace paces;
    DeviceAsker asker;
    QElapsedTimer clock;
    Clock clockGiven;
    QByteArray token;
    bool signInOff = false; // the device's sign-in is switched off: every call goes without a token
    qint64 videoDropUntil = 0;
    bool signingIn = false;
    std::shared_ptr<SignInOut> signInUnderWay;
    QList<TokenAnswer> waiting;
    bool certificateShown = false;
    qint64 signInAnsweredAt = -1;
    QList<std::shared_ptr<Owed>> owedRequests;
    std::optional<base::Error> signInFailure;
    std::optional<SignInPacing::State> signInPacingSeen;
    qint64 signInHeldUntil = 0;
    qint64 answeredAt = -1;
    int downCount = 0;
    qint64 downUntil = 0;
    std::optional<base::Error> downError;
    bool downFromEvenWhenDown = false;
    std::optional<qint64> lastSeen; // seconds since the epoch
    std::optional<Status> lastStatus;
    qint64 lookedAt = 0;
    bool lookHadSignal = false;
    bool lookHadSize = false;
    bool looking = false;
    quint64 looksStarted = 0;
    quint64 looksWaitedFor = 0;
    bool httpsOnly = false;

    // What looks keep between looks.
    std::shared_ptr<KvmdKept> switchKeyHolder;
    bool severalInputs = false;
    quint64 boardChangesAtLook = 0;
    std::optional<int> streamWidth;
    QString knownModel;
    QString knownVersion;
    std::optional<qint64> versionAskedAt;
    std::optional<bool> versionEndpoint;
    std::optional<qint64> noSwitchSince;
    std::optional<int> activePort;
    bool portJustChanged = false;
    std::optional<bool> mouseAbsolute;
    std::optional<qint64> boardSeenAt;
    std::optional<bool> lastPower;
    bool driveAsking = false;
    std::optional<qint64> driveFailedAt;

    // Pictures, keyed by size word, and the line that keeps the video awake.
    QHash<QString, KeptPicture> keptPictures;
    QSet<QString> freshPictures;
    QHash<QString, PictureFailure> pictureFailures;
    // Pictures fetched in a row that did not come (an idle stream's waking aside), and the last
    // failure: from the second on, the card says why it shows no picture.
    int picturesRefused = 0;
    base::Error pictureRefusal;
    QHash<QString, qint64> fetchesUnderWay;
    QHash<QString, QList<PictureAnswer>> pictureWaiters;
    quint64 pictureGeneration = 0;
    qint64 pictureWantedAt = 0;
    std::optional<bool> pictureOnline;
    qint64 pictureOnlineAt = 0;
    QSize screenSize;         // of the last full-size picture with signal
    qint64 screenSizeAt = 0;
    bool screenSizeKept = false; // a picture was kept since construction or the last input switch
    AwakeLine* awakeLine = nullptr; // a child of the device
    qint64 lineOpenedAt = 0;
    QTimer awakeKeeper;

    // The console's refusals that a sign-in updates.
    QByteArray refusedConsoleToken;
    qint64 consoleRefusedUntil = 0;
    QByteArray freshConsoleToken;
    bool signInForConsole = false;
    // The picture streams running (at most one), and the stream's own refusal.
    QList<KvmdStream*> streams;
    QByteArray refusedStreamToken;
    qint64 streamRefusedUntil = 0;
    // The Janus lines made; lapsed ones are dropped when a new one is added.
    QList<QPointer<DeviceLine>> videoLines;

    // Power presses and what the event line said of the board.
    bool pressing = false;      // a power press of this device object is under way, of either kind
    quint64 boardPress = 0;     // the board press begun in the holds; 0: none
    quint64 boardSent = 0;      // the board press handed to the asker; 0: none
    qint64 boardPressMs = 0;    // press time of the board press under way
    std::optional<QJsonObject> boardState; // the last board state the event line gave
    quint64 fingerbotPress = 0; // the Fingerbot press begun in the holds; 0: none
    quint64 fingerbotSent = 0;  // the Fingerbot click handed to the asker; 0: none
    qint64 fingerbotSentHoldMs = 0;
    bool batteryAsking = false;
    QPointer<AwakeLine> pairedLine; // the line of the paired question under way
    qint64 lineHeardAt = -1;  // when the event line was last heard
    quint64 boardChanges = 0; // goes up when the power board changes

    // The virtual drive.
    std::optional<QJsonObject> keptDrive; // the last drive state read or heard
    qint64 driveKeptAt = -1;              // device clock
    qint64 driveHeardAt = -1;             // ... of the last one from the event line
    std::shared_ptr<Upload> uploading;    // the upload under way from this PC
};

} // namespace zorv::core
