#pragma once

#include "base/result.h"
#include "core/bmc/frame_assembly.h"
#include "core/rfb/screen_picture.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace zorv::bmc::aspeed {
class Decoder;
}

namespace zorv::core {

// Decodes a controller console's frames off the GUI thread: they queue here and are decoded
// one after the other on the global thread pool, into a picture the reader keeps, with the
// 8-row bands that changed; the console takes the result on its own thread when it is told
// that work is ready. Also packs stills of the screen for the wall, and stops a session's
// pictures when its screen changes size too often. Everything is tagged with the number of
// the console session it belongs to. Public calls: the receiver's thread only.
class ScreenReader : public std::enable_shared_from_this<ScreenReader> {
public:
    struct Outcome {
        base::Result<int> blocksDrawn; // blocks the frame drew, or why it could not be read
        bool sizeStorm = false;        // the session's pictures were stopped for their size changes
    };
    struct Still {
        std::uint64_t id = 0;
        QByteArray packed; // a whole packed picture; empty when there was no screen to pack
    };
    struct Taken {
        std::vector<Outcome> outcomes;
        std::vector<Still> stills;
        std::vector<bmc::aspeed::Rect> changed;
    };

    // Made with std::make_shared. ready runs on the receiver's thread by a queued call, at most
    // once between two takes; sizeChangesAllowed is the most size changes within a second.
    ScreenReader(QObject* receiver, std::function<void()> ready, int sizeChangesAllowed);
    ~ScreenReader();

    // Queues a frame, or a still of about that width; ignored after stop and for forgotten sessions.
    void push(std::uint64_t session, Frame frame);
    void askSnapshot(std::uint64_t session, int width, std::uint64_t id);
    // Forgets every session up to this number: its queued work, its results, and the frame being
    // decoded, which is cut short.
    void drop(std::uint64_t session);
    // Detaches for good: nothing is decoded or posted any more.
    void stop();
    // Brings shown up to date and hands over what was collected for that session (nothing for
    // another one): the outcomes in order, the stills and the rectangles that changed.
    Taken take(std::uint64_t session, bmc::aspeed::Picture& shown);

private:
    struct Item {
        std::uint64_t session = 0;
        bool isFrame = true;
        Frame frame;
        int width = 0;
        std::uint64_t id = 0;
    };
    struct Band {
        int minX;
        int maxX;
    };

    void startWork();
    void run();
    void decode(std::uint64_t session, Frame& frame);
    void snapshot(std::uint64_t session, int width, std::uint64_t id);
    void merge(std::uint64_t session, Outcome outcome, const bmc::aspeed::Decoder* decoder, bool force);
    void resetFor(std::uint64_t session);
    void post();

    // Queue half.
    std::mutex queueLock;
    std::deque<Item> queue;
    bool running = false;
    bool stopping = false;
    std::uint64_t droppedUpTo = 0;
    std::unique_ptr<bmc::aspeed::Decoder> decoder;
    std::uint64_t decoderSession = 0;
    std::vector<std::int64_t> sizeChanges; // the worker's alone
    bool sizeStorm = false;                // the worker's alone
    const int sizeChangesAllowed;

    // Result half.
    std::mutex resultsLock;
    QObject* receiver;
    std::function<void()> ready;
    bool posted = false;
    std::uint64_t resultsDroppedUpTo = 0;
    std::uint64_t resultsSession = 0;
    bmc::aspeed::Picture kept;
    bool keptHandedAway = false;
    int shownWidth = 0;
    int shownHeight = 0;
    std::vector<Band> bands;
    std::vector<Outcome> outcomes;
    std::vector<Still> stills;
};

} // namespace zorv::core
