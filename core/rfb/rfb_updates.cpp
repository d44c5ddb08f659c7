#include "base/error.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rgb_rows.h"

#include <algorithm>
#include <cstring>

// The normal phase: server messages, the rectangle header, Raw and CopyRect, the traffic
// window, the changed rectangles and the work budget.
namespace zorv::rfb {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int be16(const std::uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

} // namespace

Client::Step Client::messageStep(bool& progressed)
{
    switch (messageState) {
    case 0: {
        if (unread() < 1)
            return std::nullopt;
        const int type = unreadData()[0];
        consume(1);
        progressed = true;
        if (auto refused = meter(1, 0, 0, 0, 0))
            return refused;
        switch (type) {
        case 0: messageState = 1; break;
        case 1: messageState = 9; break;
        case 2: break;
        case 3: messageState = 10; break;
        default:
            return base::Error("protocol", "a message of a kind this program does not read (type " + std::to_string(type) + ")");
        }
        return std::nullopt;
    }
    case 1: {
        if (unread() < 3)
            return std::nullopt;
        const int n = be16(unreadData() + 1);
        consume(3);
        progressed = true;
        if (auto refused = meter(0, n, 0, 0, 0))
            return refused;
        updateHasPixels = false;
        updateAnswers = false;
        updatePixels = 0;
        rectanglesLeft = n;
        if (n > 0) {
            messageState = 2;
        } else {
            ++updates_;
            messageState = 0;
        }
        return std::nullopt;
    }
    case 2:
        if (unread() < 12)
            return std::nullopt;
        progressed = true;
        return rectangleHeader();
    case 3: return rawRows(progressed);
    case 4: return copyRect(progressed);
    case 5: return hextileTile(progressed);
    case 6: return zrleLength(progressed);
    case 7: return zrleData(progressed);
    case 8: return tightRectangle(progressed);
    case 9: {
        if (unread() < 5)
            return std::nullopt;
        skipLeft = std::uint64_t(be16(unreadData() + 3)) * 6;
        consume(5);
        progressed = true;
        messageState = 11;
        return std::nullopt;
    }
    case 10: {
        if (unread() < 7)
            return std::nullopt;
        const std::uint32_t length = be32(unreadData() + 3);
        if (length > 1048576)
            return base::Error("limit", "the server sends a clipboard of " + std::to_string(length)
                                            + " bytes, which is more than this program takes");
        consume(7);
        progressed = true;
        skipLeft = length;
        messageState = 11;
        return std::nullopt;
    }
    case 11: {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(skipLeft, unread()));
        if (n) {
            consume(n);
            progressed = true;
            skipLeft -= n;
        }
        if (skipLeft == 0) {
            messageState = 0;
            progressed = true;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

Client::Step Client::rectangleHeader()
{
    const std::uint8_t* h = unreadData();
    const int x = be16(h), y = be16(h + 2), w = be16(h + 4), hh = be16(h + 6);
    const std::int32_t encoding = std::int32_t(be32(h + 8));
    consume(12);
    if (encoding == encodingDevozidSize) {
        if (auto refused = meter(0, 0, 1, 0, 0))
            return refused;
        if (auto refused = setScreenSize(w, hh))
            return refused;
        return finishRectangle();
    }
    if (encoding < 0 || std::find(encodingsInUse_.begin(), encodingsInUse_.end(), encoding) == encodingsInUse_.end())
        return base::Error("protocol", "a rectangle in an encoding this program did not ask for (" + std::to_string(encoding) + ")");
    if (x + w > width_ || y + hh > height_)
        return base::Error("protocol", "a rectangle outside the screen (" + std::to_string(w) + " by " + std::to_string(hh) + " at "
                                           + std::to_string(x) + ", " + std::to_string(y) + " on " + std::to_string(width_)
                                           + " by " + std::to_string(height_) + ")");
    if (auto unasked = answersARequest())
        return unasked;
    const std::int64_t area = std::int64_t(w) * hh;
    if (area > 0)
        updateHasPixels = true;
    updatePixels += area;
    if (updatePixels > 4 * std::int64_t(width_) * height_)
        return base::Error("limit", "the server sends more pixels in one update than its screen could change");
    rectX = x;
    rectY = y;
    rectWidth = w;
    rectHeight = hh;
    watchRectangle(area);
    switch (encoding) {
    case encodingRaw:
        if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(area, 256), 0))
            return refused;
        rawRowsDone = 0;
        if (area == 0)
            return finishRectangle();
        messageState = 3;
        return std::nullopt;
    case encodingCopyRect:
        if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(area, 256), 0))
            return refused;
        messageState = 4;
        return std::nullopt;
    case encodingHextile: {
        if (area == 0) {
            if (auto refused = meter(0, 0, 0, 256, 0))
                return refused;
            return finishRectangle();
        }
        const std::int64_t tiles = std::int64_t((w + 15) / 16) * ((hh + 15) / 16);
        if (auto refused = meter(0, (tiles + 7) / 8, 0, tiles * 256, 0))
            return refused;
        std::memset(background, 0, 3);
        std::memset(foreground, 0, 3);
        hextileTile_ = 0;
        messageState = 5;
        return std::nullopt;
    }
    case encodingZrle:
        if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(area, 256), 0))
            return refused;
        messageState = 6;
        return std::nullopt;
    case encodingTight:
        if (w > 2048)
            return base::Error("protocol", "a Tight rectangle " + std::to_string(w) + " pixels wide, which its own rules do not allow");
        messageState = 8;
        return std::nullopt;
    default:
        return base::Error("protocol", "a rectangle in an encoding this program did not ask for (" + std::to_string(encoding) + ")");
    }
}

Client::Step Client::rawRows(bool& progressed)
{
    const std::size_t pixelBytes = options.plainOnly == 1 ? 2 : 4;
    const std::size_t rowBytes = std::size_t(rectWidth) * pixelBytes;
    const std::size_t rows = std::min({std::max<std::size_t>(1, 65536 / rowBytes), unread() / rowBytes,
                                       std::size_t(rectHeight - rawRowsDone)});
    if (rows == 0)
        return std::nullopt;
    const std::size_t count = rows * rowBytes;
    if (pixelBytes == 2) {
        rgbFrom565(unreadData(), count);
        putRows(rectX, rectY + rawRowsDone, rectWidth, int(rows), scratch.data());
    } else {
        putRows32(rectX, rectY + rawRowsDone, rectWidth, int(rows), unreadData());
    }
    markChanged(rectX, rectY + rawRowsDone, rectWidth, int(rows));
    consume(count);
    progressed = true;
    rawRowsDone += int(rows);
    if (tooSlow(std::int64_t(rows) * rectWidth))
        return timeUp();
    if (rawRowsDone == rectHeight)
        return finishRectangle();
    return std::nullopt;
}

Client::Step Client::copyRect(bool& progressed)
{
    if (unread() < 4)
        return std::nullopt;
    const int sx = be16(unreadData()), sy = be16(unreadData() + 2);
    consume(4);
    progressed = true;
    if (sx + rectWidth > width_ || sy + rectHeight > height_)
        return base::Error("protocol", "a rectangle copied from outside the screen");
    const std::size_t stride = std::size_t(width_) * 3;
    const std::size_t rowBytes = std::size_t(rectWidth) * 3;
    const auto row = [&](int r) {
        std::memmove(pixels_.data() + std::size_t(rectY + r) * stride + std::size_t(rectX) * 3,
                     pixels_.data() + std::size_t(sy + r) * stride + std::size_t(sx) * 3, rowBytes);
    };
    if (sy < rectY) {
        for (int r = rectHeight - 1; r >= 0; --r)
            row(r);
    } else {
        for (int r = 0; r < rectHeight; ++r)
            row(r);
    }
    markChanged(rectX, rectY, rectWidth, rectHeight);
    return finishRectangle();
}

Client::Step Client::finishRectangle()
{
    unmarkUnchanged();
    if (--rectanglesLeft <= 0) {
        ++updates_;
        if (updateHasPixels)
            ++updatesWithPixels_;
        messageState = 0;
    } else {
        messageState = 2;
    }
    return std::nullopt;
}

void Client::openWindow()
{
    if (windowStart < 0 || lastFeed - windowStart >= 1000) {
        windowStart = lastFeed;
        windowMessages = windowRectangles = windowSizeChanges = windowPixels = windowBlocks = windowWork = 0;
    }
}

// The per-second budgets: the pace's inputs. A server sends an update only when asked, and
// the owner asks for the next one only after budgetWait, which grows as the second's totals
// pass these; so an honest server's second stays within a budget and one update past it.
// What runs to hardTimes a budget within one second was not asked for, and ends the session.
//
// Pixels: a busy desktop asked 25 times a second changes most of its screen each time.
// Table work: every dynamic deflate block builds three tables of 32,768 entries or more, and
// a real server's noisy screen takes one block per few kilobytes: some 40 entries a pixel
// changed, counted apart from the pixels.
constexpr std::int64_t hardTimes = 4;
constexpr std::int64_t rectangleBudget = 50000;
constexpr std::int64_t blockBudget = 200000;

std::int64_t Client::pixelBudget() const
{
    return std::max<std::int64_t>(8000000, 32 * std::int64_t(width_) * height_);
}

std::int64_t Client::workBudget() const
{
    return std::max<std::int64_t>(64000000, 256 * std::int64_t(width_) * height_);
}

Client::Step Client::meter(std::int64_t messages, std::int64_t rectangles, std::int64_t sizeChanges,
                           std::int64_t pixelCount, std::int64_t blocks, std::int64_t tableWork)
{
    openWindow();
    windowMessages += messages;
    windowRectangles += rectangles;
    windowSizeChanges += sizeChanges;
    windowPixels += pixelCount;
    windowBlocks += blocks;
    windowWork += tableWork;
    if (windowMessages > 2000 || windowRectangles > hardTimes * rectangleBudget)
        return base::Error("limit", "the server sends far more than a server has reason to");
    if (windowSizeChanges > 10)
        return base::Error("limit", "the server changes the screen's size far more often than a server has reason to");
    if (windowPixels > hardTimes * pixelBudget())
        return base::Error("limit", "the server sends more pixels in a second than its screen could change");
    if (windowWork > hardTimes * workBudget())
        return base::Error("limit", "the server sends pictures that take far more work to unpack than a server has reason to");
    return std::nullopt;
}

// How long the second's totals ask to wait: until the window would have lasted as long as
// the budgets take to earn them, counted from the window's start.
std::int64_t Client::paceWait() const
{
    if (windowStart < 0)
        return 0;
    const auto due = [](std::int64_t total, std::int64_t budget) {
        return total > budget ? (total * 1000 + budget - 1) / budget : 0;
    };
    const std::int64_t until = std::max({due(windowPixels, pixelBudget()), due(windowRectangles, rectangleBudget),
                                         due(windowWork, workBudget()), due(windowBlocks, blockBudget)});
    return std::clamp<std::int64_t>(until - (lastFeed - windowStart), 0, hardTimes * 1000);
}

// Called at the first rectangle with pixels of an update: the update answers a request, or
// the server runs ahead of what was asked.
Client::Step Client::answersARequest()
{
    if (updateAnswers || options.unaskedUpdates < 0)
        return std::nullopt;
    if (requestsAnswered >= requestsSent + std::uint64_t(options.unaskedUpdates))
        return base::Error("protocol", "more updates than were asked for");
    ++requestsAnswered;
    updateAnswers = true;
    return std::nullopt;
}

InflateBounds Client::boundsFor(std::size_t room)
{
    openWindow();
    InflateBounds bounds;
    bounds.maxWork = std::max<std::int64_t>(0, hardTimes * workBudget() - windowWork);
    bounds.maxBlocks = std::min<std::int64_t>(std::max<std::int64_t>(0, hardTimes * blockBudget - windowBlocks),
                                              std::int64_t(room / 64 + 64));
    const std::int64_t cpuAtStart = lastCpu;
    bounds.slowCheck = [this, cpuAtStart](std::int64_t work) {
        if (tooSlow(work))
            return true;
        return options.stepLimit >= 0 && lastCpu - cpuAtStart >= options.stepLimit;
    };
    return bounds;
}

void Client::watchRectangle(std::int64_t area)
{
    // The screen's first picture is a picture whatever its pixels.
    rectWatched = area > 0 && area <= watchedArea && updatesWithPixels_ > 0;
    if (!rectWatched)
        return;
    rectMarksFrom = changed.size();
    const std::size_t stride = std::size_t(width_) * 3;
    const std::size_t rowBytes = std::size_t(rectWidth) * 3;
    for (int r = 0; r < rectHeight; ++r)
        std::memcpy(rectBefore + std::size_t(r) * rowBytes,
                    pixels_.data() + std::size_t(rectY + r) * stride + std::size_t(rectX) * 3, rowBytes);
}

void Client::unmarkUnchanged()
{
    if (!rectWatched)
        return;
    rectWatched = false;
    const bmc::aspeed::Rect whole{0, 0, width_, height_};
    if (changed.size() <= rectMarksFrom || (changed.size() == 1 && changed[0] == whole))
        return;
    const std::size_t stride = std::size_t(width_) * 3;
    const std::size_t rowBytes = std::size_t(rectWidth) * 3;
    for (int r = 0; r < rectHeight; ++r)
        if (std::memcmp(rectBefore + std::size_t(r) * rowBytes,
                        pixels_.data() + std::size_t(rectY + r) * stride + std::size_t(rectX) * 3, rowBytes) != 0)
            return;
    changed.resize(rectMarksFrom);
}

void Client::markChanged(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    const bmc::aspeed::Rect whole{0, 0, width_, height_};
    if (changed.size() == 1 && changed[0] == whole)
        return;
    if (changed.size() >= 4096) {
        changed.assign(1, whole);
        return;
    }
    changed.push_back({x, y, w, h});
}

void Client::putRows(int x, int y, int w, int rows, const std::uint8_t* rgb)
{
    const std::size_t stride = std::size_t(width_) * 3;
    const std::size_t rowBytes = std::size_t(w) * 3;
    std::uint8_t* into = pixels_.data() + std::size_t(y) * stride + std::size_t(x) * 3;
    for (int r = 0; r < rows; ++r, into += stride, rgb += rowBytes)
        std::memcpy(into, rgb, rowBytes);
}

void Client::fillRect(int x, int y, int w, int h, const std::uint8_t* colour)
{
    if (w <= 0 || h <= 0)
        return;
    const std::size_t stride = std::size_t(width_) * 3;
    fillRgb(pixels_.data() + std::size_t(y) * stride + std::size_t(x) * 3, stride, w, h, colour);
}

void Client::putRows32(int x, int y, int w, int rows, const std::uint8_t* bytes)
{
    if (w <= 0)
        return;
    const std::size_t stride = std::size_t(width_) * 3;
    std::uint8_t* into = pixels_.data() + std::size_t(y) * stride + std::size_t(x) * 3;
    for (int r = 0; r < rows; ++r, into += stride, bytes += std::size_t(w) * 4)
        rgbRowFrom32(into, bytes, w);
}

void Client::rgbFrom565(const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t pixelCount = count / 2;
    if (scratch.size() < pixelCount * 3)
        scratch.resize(pixelCount * 3);
    std::uint8_t* out = scratch.data();
    for (std::size_t i = 0; i < pixelCount; ++i, bytes += 2, out += 3) {
        const unsigned v = unsigned(bytes[0]) | (unsigned(bytes[1]) << 8);
        const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        out[0] = std::uint8_t((r * 255 + 15) / 31);
        out[1] = std::uint8_t((g * 255 + 31) / 63);
        out[2] = std::uint8_t((b * 255 + 15) / 31);
    }
}

void Client::chargeBudget(std::int64_t a, std::int64_t c)
{
    workSinceClocks = 0;
    const std::int64_t wall = std::max<std::int64_t>(0, a - lastWall);
    const std::int64_t used = std::max<std::int64_t>(0, c - lastCpu);
    credit = std::min(credit + (a - creditTime) * options.rate / 1000, options.cap) - (wall < options.threshold ? wall : used);
    creditTime = a;
    lastWall = a;
    lastCpu = c;
    if (used >= options.stepLimit) {
        overrunTimes.erase(std::remove_if(overrunTimes.begin(), overrunTimes.end(),
                                          [&](std::int64_t t) { return t < a - options.overrunWindow; }),
                           overrunTimes.end());
        overrunTimes.push_back(a);
        if (std::int64_t(overrunTimes.size()) > options.overruns)
            tooSlowLatched = true;
    }
}

// The work between two readings of the clocks: well under a millisecond of drawing, so a
// costly rectangle is still stopped part way, while the thread's CPU clock (a system call)
// is read a few times a picture rather than once a tile.
constexpr std::int64_t workPerClockReading = 1 << 18;

bool Client::tooSlow(std::int64_t work)
{
    if (options.stop && options.stop()) {
        stopped = true;
        return true;
    }
    if (options.stepLimit < 0)
        return false;
    if (tooSlowLatched)
        return true;
    workSinceClocks += work;
    if (workSinceClocks < workPerClockReading)
        return false;
    chargeBudget(clockNow(), clockCpu());
    return tooSlowLatched;
}

std::int64_t Client::budgetWait()
{
    const std::int64_t pace = paceWait();
    if (options.stepLimit < 0 || tooSlowLatched)
        return pace;
    chargeBudget(clockNow(), clockCpu());
    if (credit >= 0 || options.rate <= 0)
        return pace;
    return std::max(pace, (options.rate - credit * 1000 - 1) / options.rate);
}

Client::Step Client::timeUp()
{
    if (stopped)
        return base::Error("stopped", "whoever held the line let go of it");
    return base::Error("limit", "the server's pictures take far too long to draw");
}

} // namespace zorv::rfb
