#pragma once

#include "core/rfb/inflater.h"
#include "core/rfb/rfb_options.h"
#include "core/rfb/screen_picture.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv::base {
struct Error;
}

namespace zorv::rfb {

// The client side of RFB 3.3, 3.7 and 3.8 (RFC 6143) without input or output of its own:
// its owner feeds it what the server sends, sends what takeOutput gives, answers a VNC
// Authentication challenge through answerChallenge, and reads the picture and what changed.
// One client serves one connection from the server's greeting to its end. Every failure is
// final; errors carry a code word and a lower-case phrase the console builds its sentence on.
// No locks: one thread at a time.
class Client {
public:
    // What a take of the changes gives.
    struct Changes {
        std::vector<bmc::aspeed::Rect> rects;
        bool resized = false;
    };

    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Parses as far as the bytes go; nowMs is the caller's steady clock.
    std::optional<base::Error> feed(const std::uint8_t* data, std::size_t size, std::int64_t nowMs);
    // The challenge of VNC Authentication while it waits for its answer.
    std::optional<std::array<std::uint8_t, 16>> challenge() const;
    std::optional<base::Error> answerChallenge(const std::uint8_t* data, std::size_t size,
                                               std::int64_t nowMs);
    // The bytes to send, in order, before any taken later.
    QByteArray takeOutput();
    Changes takeChanges();
    // How long the work budget and the per-second pace ask to wait before more pictures are
    // asked for.
    std::int64_t budgetWait();
    // The owner sent one more FramebufferUpdateRequest (see Options::unaskedUpdates).
    void asked() { ++requestsSent; }
    // The inflater's bounds for one call that may write room bytes.
    InflateBounds boundsFor(std::size_t room);

    // 0..8 handshake, 9 normal, 10 failed for good.
    int phase() const { return phase_; }
    int version() const { return version_; }
    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::uint64_t updates() const { return updates_; }
    std::uint64_t updatesWithPixels() const { return updatesWithPixels_; }
    std::optional<std::int64_t> partialSince() const { return partialSince_; }
    const std::vector<std::int32_t>& encodingsInUse() const { return encodingsInUse_; }

private:
    using Step = std::optional<base::Error>;

    // Handshake (rfb_client.cpp).
    Step pump();
    Step handshakeStep(bool& progressed);
    Step chosen(std::uint8_t type);
    Step readReason(bool& progressed);
    Step fail(base::Error error);
    Step failWith(const char* code, std::string message);
    Step setScreenSize(int width, int height);
    void sendClientInit();
    void sendFormatAndEncodings();
    void compact();

    // Server messages (rfb_updates.cpp).
    Step messageStep(bool& progressed);
    Step rectangleHeader();
    Step rawRows(bool& progressed);
    Step copyRect(bool& progressed);
    Step hextileTile(bool& progressed); // rfb_hextile.cpp
    Step zrleLength(bool& progressed);  // rfb_zrle.cpp
    Step zrleData(bool& progressed);
    Step tightRectangle(bool& progressed); // rfb_tight.cpp
    Step tightInflate(int stream, const std::uint8_t* data, std::size_t length, std::size_t size);
    // tableWork: the inflaters' table entries, counted apart from the pixels (see workBudget).
    Step meter(std::int64_t messages, std::int64_t rectangles, std::int64_t sizeChanges,
               std::int64_t pixelCount, std::int64_t blocks, std::int64_t tableWork = 0);
    std::int64_t pixelBudget() const;
    std::int64_t workBudget() const;
    std::int64_t paceWait() const;
    Step answersARequest();
    void openWindow();
    void markChanged(int x, int y, int w, int h);
    // Notes a small rectangle's pixels as it begins, and takes its marks back at its end when
    // it changed none of them.
    void watchRectangle(std::int64_t area);
    void unmarkUnchanged();
    void putRows(int x, int y, int w, int rows, const std::uint8_t* rgb);
    // Rows of 32-bit pixels (red, green, blue, padding) put as RGB.
    void putRows32(int x, int y, int w, int rows, const std::uint8_t* bytes);
    void fillRect(int x, int y, int w, int h, const std::uint8_t* colour);
    Step finishRectangle();
    // The work-budget test after work pixels (or inflated bytes and table entries) were
    // handled since the last ask; the clocks are read once enough work has gathered.
    bool tooSlow(std::int64_t work);
    void chargeBudget(std::int64_t wallNow, std::int64_t cpuNow);
    Step timeUp();
    void rgbFrom565(const std::uint8_t* bytes, std::size_t count);
    std::int64_t clockNow() const;
    std::int64_t clockCpu() const;

    const std::uint8_t* unreadData() const { return borrowed ? borrowed + borrowedAt : input.data() + readPos; }
    std::size_t unread() const { return borrowed ? borrowedSize - borrowedAt : input.size() - readPos; }
    void consume(std::size_t n)
    {
        if (borrowed)
            borrowedAt += n;
        else
            readPos += n;
    }
    void send(const void* bytes, std::size_t n);

    Options options;
    std::vector<std::int32_t> encodingsInUse_;
    int phase_ = 0;
    std::string pendingFailure; // code, newline, the sentence a reason completes
    int version_ = 0;
    std::uint8_t securityType = 0;
    std::uint64_t expected = 0;
    std::array<std::uint8_t, 16> challenge_{};
    bool challengeWaits = false;
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    QByteArray output;
    std::vector<std::uint8_t> input;
    std::size_t readPos = 0;
    // While feed reads the caller's bytes where they lie (nothing was left over before them);
    // what is left of them is kept in input afterwards.
    const std::uint8_t* borrowed = nullptr;
    std::size_t borrowedSize = 0;
    std::size_t borrowedAt = 0;
    std::int64_t lastFeed = 0;
    std::optional<std::int64_t> partialSince_;

    // Work budget.
    bool budgetStarted = false;
    bool tooSlowLatched = false;
    std::int64_t credit = 0;
    std::int64_t creditTime = 0;
    std::int64_t lastWall = 0;
    std::int64_t lastCpu = 0;
    std::vector<std::int64_t> overrunTimes;
    std::int64_t workSinceClocks = 0; // handled since the clocks were last read

    // Message state.
    int messageState = 0;
    int rectanglesLeft = 0;
    bool updateHasPixels = false;
    bool updateAnswers = false; // this update was matched to a request
    std::uint64_t requestsSent = 0;
    std::uint64_t requestsAnswered = 0;
    std::int64_t updatePixels = 0;
    int rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    // A small rectangle's pixels as they were before it, and where its changes begin: one that
    // leaves every pixel as it was (the answer to a one-pixel probe of a still screen) changes
    // nothing, and its marks are taken back.
    static constexpr std::int64_t watchedArea = 64;
    bool rectWatched = false;
    std::size_t rectMarksFrom = 0;
    std::uint8_t rectBefore[watchedArea * 3] = {};
    int rawRowsDone = 0;
    int hextileTile_ = 0;
    std::uint8_t background[3] = {};
    std::uint8_t foreground[3] = {};
    std::uint64_t zrleLength_ = 0;
    std::uint64_t skipLeft = 0;

    Inflater zrleStream;
    Inflater tightStreams[4];
    std::vector<std::uint8_t> scratch;

    // The one-second traffic window.
    std::int64_t windowStart = -1;
    std::int64_t windowMessages = 0;
    std::int64_t windowRectangles = 0;
    std::int64_t windowSizeChanges = 0;
    std::int64_t windowPixels = 0;
    std::int64_t windowBlocks = 0;
    std::int64_t windowWork = 0;
    bool stopped = false;

    std::uint64_t updates_ = 0;
    std::uint64_t updatesWithPixels_ = 0;
    std::vector<bmc::aspeed::Rect> changed;
    bool resized = false;
};

} // namespace zorv::rfb
