#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace zorv::core {

class SignInPacing;
class BoardHolds;
class ControllerGoodbyes;
class ConsoleSeats;
class SetupOverrides;
namespace proxmox {
class GuestPlaces;
}

// Every time below is in milliseconds unless its comment says otherwise. The five request
// times at the head of the kvmd, JetKVM, Redfish and Proxmox records mean the same in each:
// `connect` (a request may take this long to go out), `wait` (the device may take this long
// to begin its answer), `transfer` (the answer may take this long to arrive),
// `wrongPasswordWait` (the unit of the waits after wrong passwords) and `retryWait` (the base
// of the back-off after sign-ins that came to nothing). An empty `pacing` means the
// process-wide sign-in pacing.

// The paces of a remote console over RFB (a VNC server, a controller's or a Proxmox guest's
// console); the VNC and Proxmox records carry their own values of it.
struct ConsolePace {
    std::int32_t givenBackAfter = 60000;  // console given back after this long without a viewer's call
    std::int32_t lineOpening = 12000;     // the line's opening time-out
    std::int32_t handshakeTimeout = 20000; // from the line's opening to the end of the RFB handshake
    std::int32_t picturePace = 1000;      // wait between an answered update and the next request
    std::int32_t lookedPace = 40;         // that wait while a viewer looks closely
    std::int32_t lookedWindow = 2500;     // how long a viewer's look counts
    std::int32_t probeAfter = 8000;       // unanswered update request time before a 1x1 probe
    std::int32_t probeAnswer = 5000;      // time for the probe's answer, which the server owes
    std::int32_t answerTimeout = 60000;   // time for a whole message
    std::int32_t readTimeout = 60000;     // incoming may stay held this long without a reader turn
    std::int32_t messageGap = 8000;       // silence allowed inside a half-read message
    std::array<std::int32_t, 4> failureWaits{30000, 60000, 120000, 300000}; // rest after the 1st..4th failure in a row
    std::int32_t sessionLasted = 30000;   // a session this old that showed pictures is no failure
    std::int32_t watchInterval = 250;     // watchdog and waiter timer interval
    std::int32_t lineClosing = 1000;      // the line's closing wait
    std::int32_t settleDelay = 1500;      // after the handshake, before input may go
    std::int32_t inputWait = 10000;       // how long a caller waits for the console to open
    std::int32_t typingBatch = 32;        // key events sent in one step of typing (count)
    std::int32_t typingPause = 2;         // between two typing steps
    std::int64_t largestMessage = 1048576; // bytes: the largest incoming line message
    std::int64_t readBacklog = 8388608;   // bytes queued for the reader above which input is held
    std::int64_t lineRoom = 65536;        // bytes: the line's outgoing room
    std::int32_t cpuRate = 500;           // the client's CPU credit rate
    std::int32_t cpuCap = 1000;           // the client's CPU credit cap
    std::int32_t idlePace = 0;            // wait between update requests once idle (0: none)
    std::int32_t idleAfter = 30000;       // nobody wanted the console this long: idle
    bool usLayout = true;                 // type text through US-layout strokes
    QString name;                         // what messages call the console; empty: generic wording

    static ConsolePace forVnc();
    static ConsolePace forProxmox();
};

// The PiKVM (kvmd) record; the base from which the others are derived.
struct KvmdPace {
    std::int32_t connect = 4500;
    std::int32_t wait = 8000;
    std::int32_t transfer = 24000;
    std::int32_t askBackoffBase = 1000;   // the first wait after a failed ask, doubled after each further one
    std::int32_t askBackoffCeiling = 15000; // the longest such wait
    std::int32_t wrongPasswordWait = 60000;
    std::int32_t retryWait = 10000;
    std::shared_ptr<SignInPacing> pacing;
    std::int32_t signInCheckEvery = 30000; // least time between two sign-in checks after a failed look
    std::int32_t lookEvery = 2500;        // the look pace; a kept picture is fresh this long
    std::int32_t lookLimit = 1500;        // the wall's wait for a look, and the look's watchdog
    std::int32_t rareAskEvery = 600000;   // version and absent switch asked again after this long
    std::int32_t lookWait = 600;          // a picture ask waits this long for a running look
    std::int32_t pictureWait = 1500;      // a picture ask waits this long for its picture request
    std::int32_t pictureWantedFor = 30000; // the awake line is kept this long after a picture ask
    std::int32_t streamQuietFor = 10000;  // the MJPEG stream may stay silent this long
    std::int32_t pictureWithin = 32000;   // one stream picture, first bytes to whole
    std::int32_t boardKept = 60000;       // a power board once seen still counts this long
    std::int32_t powerKept = 10000;       // the last power reading stands this long
    std::int32_t boardShortPress = 500;   // press time of "atx_power" and "atx_reset"
    std::int32_t boardLongPress = 6500;   // press time of "atx_power_long"
    std::int32_t boardClickTimeout = 8000; // transfer time-out of the board's click
    std::int32_t boardWatchFor = 20000;   // the watch after a press waits this long for a change
    std::int32_t boardLookAgain = 1000;   // between two looks of that watch
    std::int32_t linePingEvery = 5000;    // ping interval of the awake line
    std::int32_t heardBoardFresh = 12000; // a state heard on the event line stands in this long
    std::shared_ptr<BoardHolds> boardHolds; // empty: the process-wide holds
    std::int32_t fingerbotShortPress = 500;
    std::int32_t fingerbotLongPress = 8000;
    std::int32_t fingerbotClickSlack = 8000; // added to the press time for the click's time-out
    std::int32_t fingerbotSettle = 1000;  // added to the press time for the hold after a clear press
    std::int32_t pairedAnswerWithin = 10000; // the paired question's wait for its answer
    std::int32_t pairedWordFresh = 120000; // "none paired" stands this long before a press asks again
    std::int32_t batteryEvery = 3600000;  // from a battery reading to the next question
    std::int32_t batteryRetryAfter = 600000; // after a battery question that brought no reading
    std::int32_t batteryAnswerWithin = 3000; // time-out of the battery request
    std::int32_t mediaRetryAfter = 30000; // a failed drive read leaves the drive unasked this long
    std::int32_t listingWait = 10000;     // how long a listing wait runs after a change
    std::int32_t listingRoundPace = 500;  // between two reads of a listing wait
    std::int32_t leftoverListingWait = 3000; // the leftover removal waits this long for the listing
    std::int32_t leftoverWait = 15000;    // ... and this long for the drive to stop being busy
    std::int32_t leftoverRoundPace = 250; // between two busy checks of the leftover removal
    std::int32_t uploadAnswerTime = 300000; // the upload request's answer time
    std::int32_t uploadTotalLimit = 86400000; // the upload request's whole time
};

// The address of the same device over the other scheme, or nothing.
using OtherWay = std::function<std::optional<QUrl>(const QUrl&)>;
// Looks up a host's addresses for an upload: host, context, answer with the addresses.
using HostLookup = std::function<void(const QString&, QObject*, std::function<void(QList<QString>)>)>;

// The JetKVM record.
struct JetKvmPace {
    std::int32_t connect = 4500;
    std::int32_t wait = 8000;
    std::int32_t transfer = 24000;
    std::int32_t troubleBase = 1000;      // back-off of a failure in a row
    std::int32_t troubleCeiling = 15000;
    std::int32_t wrongPasswordWait = 60000;
    std::int32_t retryWait = 10000;
    std::int32_t retryAfterCeiling = 3600000; // the longest Retry-After taken
    std::shared_ptr<SignInPacing> pacing;
    std::int32_t lookEvery = 2500;
    std::int32_t signallingConnect = 6000; // connect time of the signalling line
    std::int32_t metadataWait = 3000;     // identify's wait for the device's metadata
    OtherWay otherWay;                    // set by the constructor to the other-scheme address
    std::int32_t otherWayEvery = 600000;  // how often the other scheme is tried
    std::int32_t otherWayRetry = 60000;
    std::int32_t otherWayGrace = 120000;
    std::int32_t anotherMachinePause = 60000;
    // The connection's paces.
    std::int32_t signallingAnswerWait = 15000;
    std::int32_t channelOpenWait = 15000;
    std::int32_t rpcAnswerLimit = 8000;   // default time-out of a JSON-RPC call
    std::int32_t pictureGapLimit = 5000;  // longest gap between pictures
    // Longest time the video's packets come without a picture that can be shown: a JetKVM makes
    // no key picture when asked, so a stream that stays broken is mended by a new connection.
    std::int32_t brokenLimit = 15000;
    std::int32_t firstPictureLimit = 20000;
    std::int32_t readyGrace = 100;        // pictures this soon after "ready" count as before it
    std::int32_t videoCheckPace = 1000;
    std::int32_t handshakeResend = 250;
    std::int32_t handshakeLimit = 2000;
    std::int32_t lateHandshakePace = 1000;
    std::int32_t lateHandshakeTries = 10; // count
    std::int32_t keepAlivePace = 30;
    std::int32_t reportAnswerLimit = 5000;
    std::int32_t queueLimit = 256;        // count of queued reports
    std::int32_t quietLimit = 2000;
    std::int32_t drainLimit = 500;
    std::int32_t drainPause = 50;
    std::int64_t hidBufferLimit = 16384;  // bytes
    // The viewer's paces.
    std::int32_t idleLimit = 300000;      // an unneeded connection is let go after this long
    std::int32_t idleCheck = 10000;
    std::int32_t oldGoneLimit = 8000;     // wait for the previous connection to go
    std::int32_t reconnectPause = 3000;   // before the next connection after a failure
    std::int32_t connectLimit = 39000;    // waiters wait this long for a connection
    // Typing.
    std::int32_t typingAnswerLimit = 8000;
    std::int32_t typingPause = 4;
    std::int32_t combinationHold = 50;
    std::int32_t liveLineLimit = 5000;    // typing waits this long for a live view's keys to leave
    // Media and uploads.
    std::int32_t mediaChangeTime = 30000; // time-out of a media change request
    std::int32_t uploadAnswerTime = 300000;
    std::int32_t uploadTotalLimit = 86400000;
    HostLookup hostLookup;                // empty: the system's look-up
    std::function<qint64()> clock;        // milliseconds of the viewer's and the keep-alive's clock; empty: monotonic

    JetKvmPace();
};

// The Redfish controller record.
struct RedfishPace {
    std::int32_t connect = 4500;
    std::int32_t wait = 24000;            // the wait for an answer
    std::int32_t transfer = 20000;        // the transfer time-out of a request that names none
    std::int32_t signInTime = 20000;      // transfer time-out of the sign-in and the web sign-in
    std::int32_t rootTime = 40000;        // transfer time-out of the service root's GET
    std::int32_t reachBackoffBase = 1000;
    std::int32_t reachBackoffCeiling = 15000;
    std::int32_t wrongPasswordWait = 60000;
    std::int32_t retryWait = 10000;
    std::shared_ptr<SignInPacing> pacing;
    std::int32_t lookEvery = 10000;
    std::int32_t staleLookEvery = 4000;   // look pace while an old good status stands in
    std::int32_t keepGoodFor = 45000;     // an old good status may stand in this long
    std::int32_t keepCriticalFor = 300000; // a critical fault stays shown this long
    QList<std::int32_t> lookAgainOffsets{2000, 4000, 6000, 8000, 11000, 15000}; // looks after a command
    std::int32_t pressFollowTime = 25000;
    std::int32_t pressFollowPace = 2000;
    std::int32_t goodbyeTime = 5000;
    std::int32_t placesFreshFor = 600000;
    std::int32_t versionRetryAfter = 60000;
    std::int32_t fanWalkTime = 15000;
    std::shared_ptr<ControllerGoodbyes> goodbyes; // empty: the process-wide ones
    std::int32_t answeredWithin = 30000;  // an answer this recent makes the still-there probe needless
    std::int32_t consoleCheckTries = 3;   // count
    std::int32_t consoleCheckPause = 1000;
    std::int32_t versionSearchTime = 10000;
    std::function<void()> inventoryHook;  // called once per inventory member looked at
    // The controller's web console screen.
    std::int32_t screenGivenBackAfter = 20000;
    std::int32_t screenQuietAfter = 40000;
    std::array<std::int32_t, 4> screenFailureWaits{30000, 60000, 120000, 300000};
    std::int32_t screenNoPictureWait = 600000;
    std::int32_t screenHeldWait = 600000;
    std::int32_t screenLineOpening = 12000;
    std::int32_t screenTimeUpAge = 60000;
    std::int32_t screenLineStall = 10000;
    std::int32_t screenMessage60Gap = 1000;
    std::int32_t screenWatchInterval = 250;
    std::int32_t screenLineClosing = 3000;
    std::int32_t screenStatusEchoes = 8;  // count
    std::int32_t screenUnreadablePictures = 3; // count
    std::int32_t screenSizeChangesAllowed = 3; // count per second
    std::int32_t screenInputWait = 12000;
    std::int32_t screenTakenElsewhereWait = 3000;
    std::int32_t screenAttachWait = 5000;
    std::int32_t screenSendBacklog = 2000;
    std::int32_t screenReleaseDeadline = 4000;
    std::int32_t screenCombinationHold = 50;
    std::int32_t screenTypingHold = 4;
    std::int32_t screenTypingCheckPeriod = 25; // strokes
    std::int64_t screenLineRoom = 65536;  // bytes
    std::int32_t liveInterval = 2000;
    ConsolePace console;                  // an RFB console behind the controller
    std::shared_ptr<ConsoleSeats> consoleSeats; // empty: the process-wide seats
    std::int32_t restartLimit = 120000;   // the start into BIOS setup
    std::int32_t watchLimit = 240000;
    std::int32_t changeTime = 60000;
    std::int32_t taskSpan = 60000;
    std::int32_t taskPolls = 60;          // count
    std::int32_t clearingTime = 30000;    // one clearing of a boot override at let-go
    std::shared_ptr<SetupOverrides> setupOverrides; // empty: the process-wide notes
    std::function<qint64()> clock; // milliseconds of the driver's clock; empty: monotonic, from the driver's making
};

// The VNC server record.
struct VncPace {
    ConsolePace console = ConsolePace::forVnc();
    std::int32_t liveCheckPeriod = 2000;
    std::int64_t lookWait = 2000;
    std::int64_t lookEvery = 4000;
    std::int64_t noPasswordWait = 30000;
    std::int64_t probeAfterRefusal = 30000;
    std::int64_t probeAfterDrops = 120000;
    std::int64_t badAnswerWait = 15000;
    std::int64_t badAnswerWaitMax = 240000;
    std::int64_t failureWait = 1000;
    std::array<std::int64_t, 4> dropWaits{15000, 15000, 60000, 300000};
    std::int64_t longSession = 240000;    // a session open this long clears the drop count
    std::int64_t dropMemory = 3600000;    // a drop older than this no longer counts
    std::int64_t signInWrongPasswordWait = 60000;
    std::int64_t signInRetryWait = 10000;
    std::int64_t signInFloor = 0;
    std::shared_ptr<SignInPacing> pacing;
};

// The Proxmox VE guest record.
struct ProxmoxPace {
    std::int32_t connect = 4500;
    std::int32_t transfer = 8000; // a request's time-out when it carries none of its own
    std::int32_t wait = 24000;    // added to the two before: the longest one request may take
    std::int32_t checkTime = 20000;
    std::int32_t failurePace = 1000;
    std::int32_t failureCeiling = 15000;
    std::int32_t wrongPasswordWait = 60000;
    std::int32_t retryWait = 10000;
    std::shared_ptr<SignInPacing> pacing;
    std::int32_t lookEvery = 5000;
    std::int32_t identityCheckAge = 60000;
    std::int32_t restartSlack = 10000;
    std::int32_t guestPlacesAge = 60000;
    std::shared_ptr<proxmox::GuestPlaces> guestPlaces;
    std::int32_t afterTheTask = 25000;
    std::int32_t taskLimit = 60000;
    std::int32_t pressWait = 36500;
    std::int32_t pollPace = 1000;
    QList<std::int32_t> lookSoon{2000, 5000, 10000, 20000, 40000};
    ConsolePace console = ConsolePace::forProxmox();
    std::int32_t liveTick = 2000;
    std::function<qint64()> clock; // milliseconds of each road's clock; empty: monotonic, from the road's making
};

// The time-outs of the probes the adding and editing flows and the certificate review make.
struct ProbePaces {
    std::int32_t connect = 4500;
    std::int32_t transfer = 8000;
    std::int32_t total = 36500;
    std::int32_t redfishTransfer = 0;
};

// One record per family of device, handed by value to each driver.
struct DriverPaces {
    KvmdPace kvmd;
    JetKvmPace jetKvm;
    RedfishPace redfish;
    VncPace vnc;
    ProxmoxPace proxmox;

    // The choices from which the adding and editing flows make one per sign-in.
    struct Given {
        ProbePaces probe;
        KvmdPace kvmd;
        std::optional<JetKvmPace> jetKvm;
        std::optional<RedfishPace> redfish;
        std::optional<VncPace> vnc;
        OtherWay otherWay;

        Given();
    };

    DriverPaces() = default;
    // The defaults, then the JetKVM, Redfish, VNC and Proxmox fields that follow the base
    // filled from it, then the base itself.
    explicit DriverPaces(const KvmdPace& base);

    static DriverPaces fromGiven(const Given& given);
};

// An "http" or "https" address with a host and no port but its scheme's own: the same host
// under the other scheme, without a port. Anything else: nothing.
std::optional<QUrl> otherSchemeAddress(const QUrl& address);

} // namespace zorv::core
