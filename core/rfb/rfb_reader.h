#pragma once

#include "base/error.h"
#include "core/rfb/screen_picture.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

namespace zorv::base {
class WipedText;
}

namespace zorv::rfb {
class Client;
struct Options;
} // namespace zorv::rfb

namespace zorv::core {

// Runs one connection's RFB client off the GUI thread: the screen feeds it the server's
// bytes, it decodes them in jobs on the global thread pool or on the line thread that read
// them (one job at a time), answers the VNC challenge with the saved password and forgets
// it, packs what changed straight from the client's picture (whole when the size changed or
// much of it did), makes packed card pictures on request, and hands everything back on the
// receiver's thread through at most one queued notification at a time. Told to, it hands the
// pieces of an update over once the update is whole rather than after every piece it came in.
// Made shared; the screen's thread calls everything (feed may also come from the line's own
// thread, which hands it the server's bytes directly) but the callback's work is the receiver's.
class RfbReader : public std::enable_shared_from_this<RfbReader> {
public:
    // What one take hands over.
    struct Taken {
        QByteArray outgoing;
        std::optional<base::Error> error;
        bool ready = false;
        int width = 0;
        int height = 0;
        QString desktopName;
        std::uint64_t updates = 0;
        std::uint64_t updatesWithPixels = 0;
        std::optional<std::int64_t> partialSince;
        std::int64_t wait = 0;
        std::vector<bmc::aspeed::Rect> changed;
        // What changed, packed, oldest first: the first may be a whole picture, every other
        // one changes the picture before it. The rectangles above are theirs, in order (or the
        // whole picture's alone).
        std::vector<QByteArray> packed;
        std::vector<std::pair<std::int64_t, QByteArray>> pictures;
        bool passwordUsed = false;
        int minorVersion = 0;
    };

    // The receiver must stop the reader before it goes away; the callback runs on its thread.
    static std::shared_ptr<RfbReader> make(QObject* receiver, std::function<void()> callback,
                                           rfb::Options options, base::WipedText password);
    ~RfbReader();

    void feed(const QByteArray& bytes);
    // The same, decoded on the calling thread (the line's, which read them) when no job is
    // under way or waiting, rather than by a job of the pool that this thread would wake.
    void feedHere(const QByteArray& bytes);
    // A whole packed picture of the screen for a card about width wide; answered in a later
    // take as (id, picture), empty while there is no picture.
    void askPicture(int width, std::int64_t id);
    // Hands over what came and brings the caller's picture up to date.
    Taken take(bmc::aspeed::Picture& picture);
    // Hands over what came; the caller paints the packed changes itself when it needs them.
    Taken take();
    // The picture as the client has it now (shrunk as the packed pictures are), for a caller
    // that let packed changes go unpainted; waits for a byte job under way. False while the
    // client has no picture.
    bool copyPicture(bmc::aspeed::Picture& into);
    // The screen sent one more update request; told to the client before the bytes fed after it.
    void asked() { requestsAsked.fetch_add(1, std::memory_order_relaxed); }
    // From now on bytes that end inside an update are handed over with the rest of it: the
    // receiver hears of them once the update is whole, once it has been half read for
    // `progressAfter` ms, or at once while more than `backlog` bytes waited since its last take
    // (the receiver then holds its line until a take lets the queue fall). Whatever else a take
    // carries (bytes to send, an error, the end of the handshake or of an update, a pause, a
    // card picture) is handed over as it comes.
    void handOverWholeUpdates(std::int64_t backlog);
    // What a half-read update brought so far is handed over now, and after the next byte job.
    void handOverNow();
    static constexpr std::int64_t progressAfter = 100;
    // Packed changes a take may hand at most; one more makes the whole picture come instead.
    static constexpr std::size_t mostPacked = 4;
    // Nothing more is decoded or posted; a job under way ends at its next time check.
    void stop();
    // Bytes fed and not yet decoded; read without a lock.
    std::int64_t queuedBytes() const { return queued.load(); }
    // Whether the client gave its verdict against the server: from then on nothing the server
    // sends is read, so its line takes no more (any thread).
    bool hasFailed() const { return failedSeen.load(std::memory_order_acquire); }
    // Whether bytes fed are still decoded or what came of them still waits to be taken (or a
    // take of it is on its way): the receiver hears of them later.
    bool holdsWork();

    struct Job {
        QByteArray bytes;
        bool picture = false;
        int width = 0;
        std::int64_t id = 0;
    };

private:
    RfbReader(QObject* receiver, std::function<void()> callback, rfb::Options options,
              base::WipedText password);
    // Puts bytes behind the jobs waiting, counted against the backlog; feedLock held.
    void queue(const QByteArray& bytes);
    void schedule();
    void runJobs();
    void byteJob(const QByteArray& bytes);
    void packUnpacked();
    QByteArray packChange(int width, int height, int shownWidth, int shownHeight,
                          const std::vector<bmc::aspeed::Rect>& rects, bool whole);
    void pictureJob(int width, std::int64_t id);
    void post();

    std::mutex feedLock;
    std::deque<Job> jobs;
    bool running = false;
    bool halted = false;
    std::atomic<std::int64_t> queued{0};
    std::atomic<bool> failedSeen{false};
    std::atomic<bool> stopFlag{false};
    std::atomic<std::uint64_t> requestsAsked{0};
    std::uint64_t requestsTold = 0; // the pool job's own count
    std::unique_ptr<rfb::Client> client;
    bool failed = false;
    std::unique_ptr<base::WipedText> password;

    std::mutex handBackLock;
    QObject* receiver = nullptr;
    std::function<void()> callback;
    bool posted = false;
    // What the next take hands over, the packed changes among it (their bytes counted).
    Taken kept;
    qsizetype keptPackedBytes = 0;
    // The rectangles (in the shown picture) changed since the last packing, of a client's
    // picture of this size, or the whole of it; the shown size of the last whole packed.
    std::vector<bmc::aspeed::Rect> unpacked;
    bool unpackedWhole = false;
    int unpackedWidth = 0;
    int unpackedHeight = 0;
    int handedWidth = 0;
    int handedHeight = 0;
    // Packed pictures made before, whose buffers a new one takes once nobody else holds them:
    // fresh memory costs the kernel a page fault for every 4 KiB.
    std::deque<QByteArray> madeBefore;
    static constexpr std::size_t mostMadeBefore = 8;
    // Held while the client's picture changes, so that copyPicture and a packing on the
    // receiver's thread read it whole; taken after the hand-back lock where both are held.
    std::mutex pixelsLock;
    // Handing over whole updates: off while negative; what was not handed over yet; a take
    // asked for after the next byte job; a backlog met since the last take (set by feed, on the
    // line's thread or the receiver's, and cleared by take on the receiver's).
    std::atomic<std::int64_t> wholeUpdatesBacklog{-1};
    bool deferred = false;
    bool eager = false;
    std::atomic<bool> backlogMet{false};
    std::function<std::int64_t()> now;
};

// The server's name as the program shows it: UTF-8, unprintable characters as spaces, white
// space simplified, at most 80 UTF-16 units (79 when the 80th would split a pair).
QString cleanDesktopName(const std::string& name);

} // namespace zorv::core
