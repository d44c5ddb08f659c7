#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/drivers/redfish/redfish_readers.h"
#include "core/net/device_asker.h"
#include "core/rfb/rfb_screen.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/secrets/sign_in_words.h"
#include "core/wall/driver_paces.h"
#include "core/wall/live.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zorv::core {

class HttpPostLine;
class ServerConsole;
class ServerLive;

// The driver of one server behind its baseboard management controller, spoken to over
// Redfish (HTTPS). All its requests go under one X-Auth-Token session, made only after the
// controller proved on that very connection to be the one the card was added for. GUI thread
// only; every answer comes on a later turn of the event loop than its call.
class RedfishDevice : public OwnDevice {
    Q_OBJECT

public:
    struct Where {
        QUrl address;
        QString user;
        bool knownByCertificate = false;
        QByteArray certificate; // SHA-256 of the pinned certificate
        QString machine;        // "server:" and the server's number, maybe the controller's after it
        QString place;
        bool amongSeveral = false;
    };

    // One request with its marks and limits.
    struct Ask : DeviceAsker::Ask {
        bool reach = true;         // a failure to reach the controller counts
        bool mayBeRefused = false; // the path may be closed to this account
        bool command = false;      // it changes something on the server
        QString system;            // the ComputerSystem a command was decided for
        qint64 decidedAt = -1;
        std::function<std::optional<base::Error>()> lastCheck; // asked right before it goes
        qint64 until = 0;          // device-clock time after which it is not sent; 0: none

        Ask();
        explicit Ask(const QString& path);
    };
    using Answer = std::function<void(base::Result<DeviceAsker::Reply>)>;
    using ObjectAnswer = std::function<void(base::Result<QJsonObject>)>;

    // Where the card's server's resources are.
    struct Places {
        QJsonObject root;
        QString system;
        QString chassis;
        QString manager;
        QString thermal;
        QString thermalMetrics;
        QString fans;
        QString updateService;
        bool only = false; // the controller lists this one computer and no other
    };
    // Which server answers at the address.
    struct Identity {
        QString model;
        QString version;
        QString hostName;
        std::optional<QString> machine;
    };
    // How a checked read came about: the session it was read under, and the resource's
    // entity tag to send back with a change (empty when it gave none).
    struct Checked {
        QByteArray token;
        QByteArray etag;
    };
    using CheckedAnswer = std::function<void(base::Result<QJsonObject>, Checked)>;
    // The way into the controller's web console, as its web page handed it out.
    struct ConsoleWay {
        QUrl address;
        bool knownByCertificate = false;
        QByteArray certificate;
        QByteArray cookies;        // the web session's cookie text
        QByteArray pass;           // the console's pass
        QByteArray clientIp;
        QByteArray serverIp;
        QByteArray consoleSession; // the console's own session word
        std::optional<bool> reconnect;
        std::function<void()> giveBack; // gives the web session back, once
    };

    RedfishDevice(Where where, QString password, RedfishPace paces, QObject* parent = nullptr);
    ~RedfishDevice() override;

    Status status() const override;
    bool lookDue() const override;
    void look() override;
    void afterLook(int milliseconds, std::function<void(bool)> ended) override;
    void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer) override;
    void act(const Action& action, std::function<void(base::Result<Done>)> answer) override;
    void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) override;
    void stop() override;
    std::unique_ptr<OwnLive> makeLive() override;
    std::optional<qint64> lookDueIn() const override;

    // Forgets what the sign-in pacing keeps of this address, user and password, so that a
    // wait earned by an old password does not hold a newly typed one back.
    static void forgetPacingOf(const Where& where, QStringView password, const RedfishPace& paces);

    // The road every request of the driver takes: the session (signing in first when none is
    // held), the token in "X-Auth-Token", one new session after a 401, the time limit. Any
    // HTTP status but a settled 401 comes as a Reply.
    void request(const Ask& ask, Answer answer);
    // GET of one Redfish resource.
    void read(const QString& path, bool reach, bool mayBeRefused, qint64 until, ObjectAnswer answer);
    // Milliseconds of the driver's own steady clock.
    qint64 elapsed() const { return clock.elapsed(); }

    // What the driver has told of the card's server so far: its machine identity, where its
    // controller lists it and whether that controller lists several computers.
    struct Told {
        QString machine;
        QString place;
        bool amongSeveral = false;
    };
    Told told() const;
    // Which server answers at the address, judged against the card's machine identity.
    void identify(std::function<void(base::Result<Identity>)> answer);
    // The card's server's places: cached for a while unless `again`, else walked afresh from
    // the service root.
    void find(bool again, std::function<void(base::Result<Places>)> answer);
    // GET of a resource of the server, answered only when the server that answers is judged
    // to be the card's.
    void checkedRead(const QString& path, bool reach, qint64 until, CheckedAnswer answer);

Q_SIGNALS:
    void knownAs(QString before, QString now);
    void foundAt(QString machine, QString place, bool amongSeveral);

private:
    friend class RedfishOwnLive;
    struct WayAsking;
    struct WebSignIn;
    struct Listed {
        QString path;
        bool only = false;
        qint64 listedAt = 0;
    };
    struct ComputerSearch;
    struct FanWalk;
    // One press of the server (or of its controller) under way, answered once.
    struct Pressing {
        QString action;
        bool onTheServer = true;
        bool wentOut = false; // the command was handed on: it may have been carried out
        QString system;
        QString resetType;
        qint64 since = -1;
        std::function<void(base::Result<Done>)> done;
    };
    // One start of the server into its BIOS setup under way, ended once through answerTheSetup.
    struct Setup;
    // What a clearing of the override came to: nothing when it was seen off, else why not.
    using Cleared = std::optional<QString>;
    struct FanSeen {
        qint64 readAt = 0;
        std::optional<redfish::Fan> fan;
    };
    using SensorsAnswer = std::function<void(QList<redfish::Temperature>, QList<redfish::Fan>)>;
    struct Held {
        Answer done;
        bool out = false;
    };
    struct Tries {
        bool signedInAnew = false;
        int askedAgain = 0;
        bool refusedUnderSession = false;
        std::shared_ptr<Held> held;
        bool identified = false;
    };
    struct SignInOut;
    // A sign-in to a controller that closed the connection its service root was read on: the
    // digest of the certificate that connection showed, to which every later connection of
    // the sign-in is held, and the number the root gave there.
    struct Closing {
        QByteArray pin;
        QString number;
    };
    struct SignInCame {
        int kind = 3; // 0 signed in, 1 password refused, 2 no verdict, 3 not sent
        QByteArray token;
        QString sessionPath;
        base::Error failure;
        bool checkedSame = false;
        QJsonObject root;
        int tries = 1;
        std::optional<Closing> closing;
        // A session the controller says it made though it is not taken: given back.
        QString leftPath;
        QByteArray leftToken;
    };

    void requestWith(const Ask& ask, Answer answer, Tries tries);
    // Identifies the server again before a command goes.
    void askAgainBefore(const Ask& ask, Answer answer, Tries tries);
    void dropSession(const QByteArray& used);
    // Deletes the session on the controller; it goes on after the device is gone.
    void giveSessionBack(const QString& path, const QByteArray& held) const;
    ControllerGoodbyes* goodbyes() const;
    void noteAnswered();
    // The service root's GET, without a session.
    DeviceAsker::Ask rootAsk() const;
    base::Error countReachFailure(base::Error error);

    // The session.
    void withToken(std::function<void(base::Result<QByteArray>)> step);
    std::optional<base::Error> loginWait() const;
    std::optional<base::Error> sessionWait() const;
    bool anotherSignInUnderWay() const;
    void afterTheOtherSignIn();
    void signIn(int tries, std::optional<Closing> closing = std::nullopt);
    void sameController(HttpPostLine* line, std::function<void(base::Result<bool>, bool closes)> answer);
    // The password goes on a connection of its own, held to the certificate the controller
    // was checked under, when the controller closed the one it was checked on.
    void signInOnAHeldLine(const Closing& closing, bool checkedSame, QJsonObject checkedRoot, int tries);
    void sendSignIn(HttpPostLine* line, bool checkedSame, int tries, std::optional<Closing> closing);
    static SignInCame readSignIn(SignInOut& out, const base::Result<DeviceAsker::Reply>& answer, bool gone);
    void tookSignIn(SignInCame came);
    void notOnThisLine(int tries, std::optional<Closing> closing);
    void signInCameToNothing(const base::Error& failure);
    void settleWaiting(const base::Result<QByteArray>& result);
    SignInPacing& pacing() const;
    SignInPacing::Key loginKey() const;
    SignInPacing::Key sessionKey() const;
    SignInPacing::Paces tryPaces() const;
    HttpPostLine* makeSignInLine(const QByteArray& pin = {});
    // A sign-in whose password is out is not cut when the device goes: its answer gives the
    // session back.
    void handSignInOver();

    // Finding the computer.
    void whichComputer(const QJsonObject& root, std::function<void(base::Result<Listed>)> answer);
    void nextComputer(const std::shared_ptr<ComputerSearch>& search);
    void placesOf(const QJsonObject& root, const QString& system, bool only, qint64 listedAt,
                  std::function<void(base::Result<Places>)> answer);
    void firstOf(const QJsonValue& link, bool reach, std::function<void(base::Result<QString>)> answer);
    void itself(const Places& found, std::function<void(QString)> answer);
    // The firmware version of a controller, or of any resource that names its firmware: its
    // own, that of its active image, or that of the one enabled image of the update service's
    // inventory that names the resource; empty when none is told. Never fails.
    void versionOf(const QJsonObject& resource, const QString& path, const QString& update,
                   std::function<bool()> stillWanted, std::function<void(QString)> answer);
    struct ImageWalk;
    void inventoryRead(const QString& path, const QString& inventory, qint64 until, std::function<bool()> stillWanted,
                       std::function<void(QString)> answer);
    void nextImage(const std::shared_ptr<ImageWalk>& walk);

    // Power presses and the locator light.
    void offer(const std::shared_ptr<Pressing>& pressing, const QJsonObject& resource, QLatin1String name,
               const QString& path, const QStringList& wanted);
    void press(const std::shared_ptr<Pressing>& pressing, const QString& target, const QString& type);
    void carriedOut(const std::shared_ptr<Pressing>& pressing, qint64 until, const QString& seen);
    void light(const std::shared_ptr<Pressing>& pressing, const QString& system, const QJsonObject& body,
               const QByteArray& tag, bool anyTag);
    void answerThePress(const std::shared_ptr<Pressing>& pressing, base::Result<Done> result);
    void lookAgainSoon();

    // Starting into BIOS setup: the override set once, followed, the restart, the watch, and
    // the override cleared again where the boot did not take it.
    SetupOverrides& setupNotes() const;
    void startIntoSetup(const std::shared_ptr<Pressing>& pressing);
    void setupRead(const std::shared_ptr<Setup>& setup, bool again);
    void chooseTheRestart(const std::shared_ptr<Setup>& setup, const QByteArray& tag, bool again,
                          const QStringList& allowed);
    void setTheOverride(const std::shared_ptr<Setup>& setup, const QByteArray& tag, bool again);
    void changeAnswered(const std::shared_ptr<Setup>& setup, const QByteArray& sent,
                        base::Result<DeviceAsker::Reply> reply);
    void restartIntoSetup(const std::shared_ptr<Setup>& setup);
    void markTheChangeQueued(Setup& setup);
    void unmarkTheChangeQueued(Setup& setup);
    bool queuedMarkUnwritten() const;
    void answerTheSetup(const std::shared_ptr<Setup>& setup, base::Result<QString> outcome);
    void followTheTask(const std::shared_ptr<Setup>& setup, const QString& task, qint64 deadline, int asksLeft);
    void lookAtTheTask(const std::shared_ptr<Setup>& setup, const QString& task, qint64 deadline, int asksLeft);
    void lookForTheOverride(const std::shared_ptr<Setup>& setup, qint64 deadline);
    void failedAfterAll(const std::shared_ptr<Setup>& setup, const QString& brief, const QString& whole);
    void endAfterClearing(const std::shared_ptr<Setup>& setup, const QString& sentence);
    void setupEnds(const std::shared_ptr<Setup>& setup);
    void watchTheStart(const std::shared_ptr<Setup>& setup);
    void finalWords(const std::shared_ptr<Setup>& setup, const Cleared& cleared);
    void keptForEveryBoot(const std::shared_ptr<Setup>& setup);
    void clearTheOverride(const std::shared_ptr<Setup>& setup, const QByteArray& previous, int tries,
                          std::function<void(Cleared)> done);
    void clearShown(const std::shared_ptr<Setup>& setup, qint64 deadline, std::function<void(Cleared)> done);
    void settleTheNote(Setup& setup);
    void lookedAtTheOverride(const QJsonObject& system);
    // At let-go: the starts under way are answered, and a clearing of their override is
    // handed to the goodbyes with the session; false when no clearing went.
    bool handTheSetupsOver();

    // Temperatures and fans.
    void sensorPlaces(const std::shared_ptr<Places>& found, std::function<void()> done);
    void sensors(const Places& found, SensorsAnswer done);
    void fanStep(const std::shared_ptr<FanWalk>& walk, const QString& collection);
    void nextFan(const std::shared_ptr<FanWalk>& walk);
    QList<redfish::Fan> keptFans() const;
    bool standsAccepted() const;

    // Telling the machine.
    void judge(const QString& given, const QByteArray& used, const QString& path,
               std::function<void(base::Result<bool>)> done, qint64 deadline);
    void controllerUnder(const QByteArray& used, std::function<void(QString, bool)> done, qint64 deadline);
    base::Error refuse(base::Error error);
    // The card's question answered: Yes, the server that answers is the card's from now on;
    // No, it is refused from now on.
    void takeItsNumber(const std::shared_ptr<Pressing>& pressing, const QString& asked);
    void notItsServer(const std::shared_ptr<Pressing>& pressing, const QString& asked);
    void rememberSession(const QByteArray& used);
    void accept(const QByteArray& used, const QString& path, bool recheck, bool ask, const QString& given);
    void postKnownAs(const QString& before, const QString& now);
    void postFoundAt(const QString& identity, const QString& at, bool several);

    // The card.
    void lookFailed(const base::Error& error);
    void stillThere(const base::Error& error);
    void showFailure(const base::Error& error);
    void keepShown(Status shown, bool old);
    // The elapsed time at which the driver's own pace makes the next look due (a status shown).
    qint64 paceDueAt() const;

    // The server's screen through the controller (redfish_device_console.cpp).
    void typeOnTheScreen(const Action& action, std::function<void(base::Result<Done>)> answer);
    void letGoOfTheScreen();
    void learnTheConsole(const std::optional<QJsonObject>& manager);
    ServerConsole& screen();
    void rfbWay(RfbScreen::Answer answer);
    std::unique_ptr<Live> openViewer(const Live::Need& need);
    void endTheViewers(const base::Error& error);
    std::optional<base::Error> refusal() const;
    bool noWayToTheScreen() const;
    void keepTrouble(const base::Error& error);
    void pictureCame(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects);
    bool screenUsable() const;
    std::optional<base::Error> screenTrouble() const;
    void dropTheConsole();
    // The web page's sign-in and the console's pass (redfish_device_web.cpp).
    void askTheWay(std::function<void(base::Result<ConsoleWay>)> answer);
    void newWebLine(const std::shared_ptr<WayAsking>& way);
    // Whether the way's step goes on after its controller was checked on the way's line: on that
    // line, or, when the controller closed it, on a new line held to the certificate the way's
    // first connection showed, once the controller gave the same number again on a line held
    // to it. False when the step was repeated or the way answered instead.
    bool goesOnAfterTheCheck(const std::shared_ptr<WayAsking>& way, bool closes,
                             void (RedfishDevice::*step)(const std::shared_ptr<WayAsking>&));
    void hasConsole(const std::shared_ptr<WayAsking>& way);
    void serverThenSignIn(const std::shared_ptr<WayAsking>& way);
    void whichServerForTheConsole(int tries, std::function<void(std::optional<base::Error>)> done);
    std::optional<base::Error> whyNotTheWebPage() const;
    void webSignIn(const std::shared_ptr<WayAsking>& way);
    void sendWebSignIn(const std::shared_ptr<WayAsking>& way);
    void afterTheOtherWebSignIn(const std::shared_ptr<WayAsking>& way);
    void webSignInCame(const std::shared_ptr<WayAsking>& way, base::Result<QByteArray> outcome);
    void consolePass(const std::shared_ptr<WayAsking>& way);
    void askThePass(const std::shared_ptr<WayAsking>& way);
    void passCame(const std::shared_ptr<WayAsking>& way, const base::Result<DeviceAsker::Reply>& answer);
    void wayHanded(const std::shared_ptr<WayAsking>& way, ConsoleWay handed);
    void wayFailed(const std::shared_ptr<WayAsking>& way, const base::Error& error);
    void onceMoreOrGiveUp(const std::shared_ptr<WayAsking>& way, void (RedfishDevice::*step)(const std::shared_ptr<WayAsking>&));
    bool isPending(const std::shared_ptr<WayAsking>& way) const;
    SignInPacing::Key webKey() const;
    bool webSignInUnderWay() const;
    void giveTheWaysUp();

    QUrl address;
    QString user;
    bool knownByCertificate = false;
    QByteArray certificate;
    QString givenMachine;
    QString givenPlace;
    bool givenAmongSeveral = false;
    base::WipedText password;
    RedfishPace paces;
    DeviceAsker asker;
    // The driver's steady clock: the paces' own when they give one, else one started with the driver.
    struct Clock {
        std::function<qint64()> given;
        QElapsedTimer started;
        qint64 elapsed() const { return given ? given() : started.elapsed(); }
    } clock;
    QByteArray token;
    QString sessionPath;
    bool signingIn = false;
    std::shared_ptr<SignInOut> signInOut;
    QString machine;
    // The card's machine text in an older form, until the record holds the form kept now.
    QString recordedAs;
    QByteArray answeredToken;
    QList<QByteArray> checkedTokens;
    QJsonObject root;
    std::optional<std::pair<QJsonObject, QByteArray>> rootUnderToken;
    std::optional<base::Error> otherServerError;
    QString place;
    bool amongSeveral = false;
    bool certificateShown = false;
    SignInWaiters waiting;
    std::optional<base::Error> signInFailure;
    std::optional<SignInPacing::State> signInFailureState;
    std::optional<SignInPacing::State> sessionRefusedState;
    QSet<QString> refusedPaths;
    std::optional<Status> lastGood;
    qint64 lastGoodAt = 0;
    bool showingOld = false;
    qint64 lookedAt = 0;
    qint64 lastAnswerAt = -1;
    int reachFailures = 0;
    qint64 nextReachCount = 0;
    std::optional<base::Error> reachError;
    std::optional<qint64> lastSeen;
    std::optional<Status> shown;
    bool looking = false;
    QList<qint64> lookAgainAt;
    std::optional<Places> places;
    qint64 placesListedAt = 0;
    QByteArray acceptedToken;
    QString acceptedSystem;
    bool recheckBeforeActions = false;
    qint64 identifiedAt = -1;
    bool cardAsks = false;
    std::optional<QString> askedAbout;
    QList<QString> recentlyAsked;
    std::optional<std::pair<QString, QByteArray>> controllerNumber; // number, the token it was read under
    QString cachedVersion;
    std::optional<qint64> versionReadAt;
    QList<QString> fanMembers;
    QHash<QString, FanSeen> fansSeen;
    QList<std::shared_ptr<Pressing>> pressings;
    QList<std::shared_ptr<Setup>> setups;
    std::optional<qint64> criticalSeenAt;
    QString criticalWhat;
    // The console.
    std::unique_ptr<ServerConsole> console;
    bool consoleIsRfb = false;
    QString rfbPath;
    bool controllerKnown = false;
    bool openBmc = false;
    bool webConsoleKnown = false;
    bool hasWebConsole = false;
    QList<QPointer<ServerLive>> viewers;
    std::optional<base::Error> trouble;
    qint64 restUntil = 0;
    std::optional<base::Error> consoleEnded; // why the console's last session failed, until a picture comes
    quint64 pictureCount = 0;
    struct CachedSnapshot {
        quint64 pictures = 0;
        int bucket = 0;
        QByteArray picture;
    };
    std::optional<CachedSnapshot> cachedSnapshot;
    std::optional<bool> canReconnect;
    QList<std::shared_ptr<WayAsking>> wayAskings;
    std::shared_ptr<WebSignIn> currentWebSignIn;
    QList<std::shared_ptr<WayAsking>> waitingForWebSignIn;
};

} // namespace zorv::core
