#pragma once

#include "base/result.h"
#include "core/wall/live.h"
#include "ui/live/stream_pace_watch.h"
#include "ui/reached.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTimer;

namespace zorv::engine {
class Scene;
class Stream;
struct StreamStats;
} // namespace zorv::engine

namespace zorv::ui {

// The live picture of one machine for one window: opens the machine's live (again after
// failures, with a doubling delay), feeds its pictures to an engine stream of the window's
// scene (a new stream whenever the kind of picture changes), keeps the previous stream on
// screen until the new one has decoded, and keeps the diagnostics of the picture. GUI thread.
class LivePicture : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<engine::Scene*()> scene;
        std::function<std::uint32_t()> nextStream;
        std::function<Reached(const QString& machine)> reach;
        // Optional: opens a machine's live; empty: the source's openLive.
        std::function<void(const Reached&, core::Live::Need,
                           std::function<void(base::Result<std::unique_ptr<core::Live>>)>)> open;
        // Optional: the steady clock in microseconds by which a stream is judged to have
        // stopped; empty: base::microsecondsNow.
        std::function<std::int64_t()> nowUs;
    };
    // Milliseconds.
    struct Paces {
        std::int32_t firstAsk = 150;
        std::int32_t retryFirst = 2000;
        std::int32_t retryMost = 30000;
        std::int32_t pictureCheck = 15;
        std::int32_t stillGrace = 80;
        std::int32_t tick = 1000;
    };

    LivePicture(Services services, Paces paces, QObject* parent = nullptr);
    // A live still held is deleted at once; both streams are dropped.
    ~LivePicture() override;

    // The window's wish: the machine shown, its card's width and whether a live is wanted.
    void liveRequested(const QString& machine, std::int32_t width, bool enabled);
    // The merged wall's word that a machine's live may open again.
    void again(const QString& machine);
    // A still picture of the machine went to the card's own stream.
    void stillCame();

    // The stream the window draws for the machine: the current one once shown, else the kept
    // one; 0: none.
    std::int32_t streamToDraw() const;
    bool shown() const { return isShown; }
    // The live held now, for the window's console control; null while none is held.
    core::Live* currentLive() const { return live.get(); }
    QVariantMap diagnostics() const { return record; }

Q_SIGNALS:
    void changed();
    void liveChanged();
    void lineEndedBecause(QString message);
    void diagnosticsChanged();

private:
    struct StreamRecord {
        engine::Scene* scene = nullptr;
        engine::Stream* stream = nullptr;
        std::int32_t number = 0;
    };

    void ask();
    void answered(std::uint64_t request, base::Result<std::unique_ptr<core::Live>> answer);
    void take(std::unique_ptr<core::Live> live);
    void pictureCame(const core::Live::Picture& picture);
    void checkFirstPicture();
    void tick();
    void lineEnded(const QString& code, const QString& message);
    void refresh();
    void drop(StreamRecord& record);
    bool alive(const StreamRecord& record) const;
    void keepCurrent();
    // Stops waiting for the current stream's first picture; a shown one is kept on screen
    // when `keepShown`, any other is dropped.
    void setAside(bool keepShown);
    void resetStatistics();
    void letGo(core::Live* live, bool count);
    // The stream wants a key picture: the live is told whether the stream let pictures go.
    void askForKey();
    // How long the picture on the screen has stood while newer pictures came and none of them
    // reached the screen (they wait for a key picture, or could not be decoded): -1 while the
    // picture shown is the live one, or no newer one came.
    qint64 behindMs(std::int32_t stream, std::uint64_t shownCount);
    // A live whose road sends every picture at its own rate (WebRTC video) is delivering
    // only while its pictures keep coming: how long the picture on the screen has stood since
    // they stopped, -1 while they come or the road sends only what changes.
    qint64 stoppedMs(std::int32_t stream, const engine::StreamStats& stats);
    bool sendsAtItsRate() const;
    std::int64_t nowUs() const;
    // Takes what came from the live's own count of its arrivals, where it keeps one.
    void countArrivals();
    void countArrivals(const core::Live::Arrivals& came);
    // Adds the pictures that were not shown since the last call to those of the live stream,
    // unless they were the catch-up's or came before the live picture.
    void countNotShown(std::int32_t stream, const engine::StreamStats& stats);
    // The live gives the live pictures now (not catching up, not waiting for a key picture).
    bool givesLive() const;
    // Between two refreshes: follows the picture on the screen, and refreshes at once when it
    // comes to stand while newer pictures come, or moves again.
    void watchScreen();
    // Once the engine decoded what the live handed it catching up, the screen is live.
    void checkEngineCaughtUp();

    Services services;
    Paces paces;
    QString wantedMachine;
    QString liveMachine;
    Reached reached;
    std::int32_t width = 0;
    std::uint64_t request = 0;
    bool final = false;
    std::unique_ptr<core::Live> live;
    StreamRecord current;
    StreamRecord kept;
    bool kindH264 = false;
    bool kindPacked = false;
    bool isShown = false;
    QElapsedTimer shownSince, streamSince, lastReceived, rateSince, sampleSince;
    std::uint64_t lastDecoded = 0;
    bool decodeFailedTold = false;
    std::int32_t pictureChecks = 0;
    std::int32_t retryDelay = 0;
    QTimer* askTimer;
    QTimer* checkTimer;
    QTimer* releaseTimer;
    QTimer* tickTimer;
    QTimer* screenTimer;
    core::Live::Video video;
    bool hasPicture = false, lastH264 = false, lastPacked = false;
    std::uint64_t receivedPictures = 0, receivedBytes = 0, windowPictures = 0, windowBytes = 0;
    // The pictures (and their bytes) that came from the network since the live was taken: the
    // rate of what is received counts these, not a live's pictures handed again from before (a
    // late viewer's kept key picture and those since).
    std::uint64_t newPictures = 0, newBytes = 0;
    std::uint64_t receivedBroken = 0;  // of the pictures received, those that came broken
    std::int64_t liveTakenUs = 0;
    double receivedFps = 0, receivedMbps = 0;
    bool rateKnown = false;
    std::int32_t shownRateStream = 0;
    std::uint64_t shownRateCount = 0;
    double shownFps = 0;
    bool shownRateKnown = false;
    bool wasBehind = false;  // the last refresh found the picture shown no live one
    std::uint64_t droppedBefore = 0, droppedSeen = 0;
    // The picture on the screen and whether newer ones came since (see `behindMs`): the stream
    // and its shown count when the count last moved, the pictures received by then, and since
    // when.
    std::int32_t screenStream = 0;
    std::uint64_t screenCount = 0;
    std::uint64_t receivedByScreen = 0;
    QElapsedTimer screenSince;
    StreamPaceWatch paceWatch;
    std::uint64_t handedToCurrent = 0;  // pictures handed to the current stream
    // The sentence the last live of the machine ended with, until a live shows a picture again.
    QString endedBecause;
    // The live's own word on what it gives (its stateChanged), with its sentence.
    QString liveState, liveSays;
    std::uint64_t droppedAtAsk = 0;  // the stream's dropped pictures when it last wanted a key
    std::uint64_t droppedAtKey = 0;  // the stream's dropped pictures once it took a key picture
    // Pictures handed with an arrival time counted once: those that arrived by then were
    // counted (a live hands a kept run again with its first arrival times).
    std::int64_t countedArrivalUs = 0;
    std::int64_t arrivalsLastUs = 0;  // the live's own count: its last arrival
    // The pictures of the live stream that were not shown, and the counts they were last
    // taken from: the engine's of one stream, and the live's dropped ones of the machine.
    std::uint64_t liveNotShown = 0, engineNotShownSeen = 0, lostSeen = 0;
    std::int32_t notShownStream = 0;
    QElapsedTimer liveSince;  // the live's state became live again, or its stream first shown
    std::int32_t settlesMs = 0;  // how long after that the pictures not shown are not counted
    // The live caught up, the engine not yet: still said to be catching up, in the live's words.
    bool engineBehind = false;
    QElapsedTimer engineBehindSince;
    QString catchUpSays;
    QVariantMap record;
};

// The error codes after which a live is not asked again until `again` or a new request.
bool isFinalLiveCode(const QString& code);

} // namespace zorv::ui
