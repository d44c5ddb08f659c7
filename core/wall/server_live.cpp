#include "core/wall/server_live.h"

#include "base/error.h"
#include "base/result.h"
#include "core/input/button_bit.h"
#include "core/net/answer_soon.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"
#include "core/rfb/server_console.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zorv::core {

namespace {

std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

ServerLive::ServerLive(ServerConsole* console_, int checkPeriod, QObject* parent) : Live(parent), console(console_)
{
    if (console) {
        connect(console, &ServerConsole::ended, this, &ServerLive::consoleEnded);
        connect(console, &ServerConsole::leftDown, this, [this] {
            if (control || letGoSent)
                Q_EMIT leftDown();
        });
        connect(console, &QObject::destroyed, this, &ServerLive::consoleGone);
    }
    checkTimer.setInterval(checkPeriod);
    connect(&checkTimer, &QTimer::timeout, this, &ServerLive::check);
    checkTimer.start();
    answerSoon(this, [this] {
        check();
        if (!closedFlag && console)
            sendWhole(console->pictures());
    });
}

ServerLive::~ServerLive()
{
    if (!closedFlag)
        releaseAll();
}

int ServerLive::pointerMode() const
{
    return 1;
}

bool ServerLive::isOpen() const
{
    return !closedFlag && console && shownWidth > 0;
}

bool ServerLive::hasControl() const
{
    return control;
}

void ServerLive::emitPicture(QByteArray packed, bool key)
{
    Picture picture;
    picture.h264 = false;
    picture.keyFrame = key;
    picture.number = ++pictureNumber;
    picture.stampUs = picture.arrivedUs = steadyUs();
    picture.data = std::move(packed);
    picture.packed = true;
    Q_EMIT pictureCame(picture);
}

void ServerLive::sendWhole(const bmc::aspeed::Picture& picture)
{
    QByteArray packed = packWholePicture(picture);
    if (packed.isEmpty() && picture.width > 0) {
        // A screen larger than a packed picture holds is shown shrunk to fit it.
        const int width = packedFitWidth(picture.width, picture.height, picture.width);
        packed = packWholePicture(shrinkPicture(picture.width, picture.height, picture.pixels, width));
    }
    if (packed.isEmpty())
        return;
    const int width = int(std::uint8_t(packed[4])) | (int(std::uint8_t(packed[5])) << 8);
    const int height = int(std::uint8_t(packed[6])) | (int(std::uint8_t(packed[7])) << 8);
    if (width != shownWidth || height != shownHeight) {
        shownWidth = width;
        shownHeight = height;
        Q_EMIT videoChanged(Video{false, width, height, true});
    }
    needWhole = false;
    emitPicture(std::move(packed), true);
}

void ServerLive::takePicture(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects)
{
    if (closedFlag)
        return;
    // A console that packed its change as it read it: the packed bytes go as they are, and its
    // picture is asked for only where the whole of it must go.
    const std::span<const QByteArray> packed = console ? console->packedChanges() : std::span<const QByteArray>();
    if (!packed.empty()) {
        takePacked(packed);
        return;
    }
    if (needWhole || picture.width != shownWidth || picture.height != shownHeight) {
        sendWhole(picture);
        return;
    }
    if (rects.empty())
        return;
    if (rects.size() > 4096) {
        sendWhole(picture);
        return;
    }
    QByteArray change = packPicture(picture.width, picture.height, picture.pixels, rects, std::exchange(lastChange, {}));
    if (change.isEmpty()) {
        sendWhole(picture);
        return;
    }
    const bool whole = rects.size() == 1 && rects[0] == bmc::aspeed::Rect{0, 0, picture.width, picture.height};
    lastChange = change;
    emitPicture(std::move(change), whole);
}

void ServerLive::takePacked(std::span<const QByteArray> packed)
{
    for (const QByteArray& one : packed) {
        const auto layout = packedLayout(one);
        if (!layout || (!layout->whole && (needWhole || layout->width != shownWidth || layout->height != shownHeight))) {
            sendWhole(console->pictures());
            return;
        }
        if (layout->whole && (layout->width != shownWidth || layout->height != shownHeight)) {
            shownWidth = layout->width;
            shownHeight = layout->height;
            Q_EMIT videoChanged(Video{false, shownWidth, shownHeight, true});
        }
        if (layout->whole)
            needWhole = false;
        emitPicture(one, layout->whole);
    }
}

void ServerLive::askKeyFrame()
{
    if (!closedFlag && console)
        sendWhole(console->pictures());
}

void ServerLive::tellControl(bool on, const QString& code, const QString& message)
{
    answerSoon(this, [this, on, code, message] {
        if (!closedFlag)
            Q_EMIT controlChanged(on, code, message);
    });
}

void ServerLive::askControl(bool take)
{
    if (closedFlag)
        return;
    if (take) {
        if (control || asking)
            return;
        if (!console) {
            tellControl(false, QStringLiteral("no_picture"), QStringLiteral("This server's screen is not looked at any more"));
            return;
        }
        giveBackAsked = false;
        asking = true;
        QPointer<ServerLive> self(this);
        console->whenOpen([self](base::Result<std::int64_t> answer) {
            const bool ok = answer.ok();
            const std::int64_t value = ok ? answer.value() : 0;
            const base::Error error = ok ? base::Error() : answer.error();
            if (!self)
                return;
            answerSoon(self, [self, ok, value, error] {
                if (self)
                    self->controlAnswered(ok, value, error);
            });
        });
        return;
    }
    if (asking) {
        giveBackAsked = true;
        return;
    }
    if (control) {
        releaseAll();
        control = false;
    }
    tellControl(false, {}, {});
}

void ServerLive::controlAnswered(bool ok, std::int64_t given, const base::Error& error)
{
    if (closedFlag)
        return;
    const bool gaveBack = giveBackAsked;
    giveBackAsked = false;
    asking = false;
    if (!ok) {
        tellControl(false, error.codeText(), error.messageText());
        if (gaveBack)
            tellControl(false, {}, {});
        return;
    }
    if (gaveBack) {
        tellControl(false, QStringLiteral("given_up"), QStringLiteral("Keyboard and mouse were given back before they were given"));
        tellControl(false, {}, {});
        return;
    }
    std::optional<base::Error> refusal;
    if (!console)
        refusal = base::Error("dropped", "The server's console was closed");
    else if (auto trouble = console->trouble(given))
        refusal = std::move(trouble);
    else if (controlCheck)
        refusal = controlCheck();
    if (refusal) {
        tellControl(false, refusal->codeText(), refusal->messageText());
        return;
    }
    epoch = given;
    control = true;
    keys = KeysDown{};
    buttons = 0;
    tellControl(true, {}, {});
}

void ServerLive::loseControl(const QString& code, const QString& message)
{
    if (!control)
        return;
    if (keys.modifiers || !keys.keys.empty() || buttons)
        letGoSent = true;
    control = false;
    keys = KeysDown{};
    buttons = 0;
    tellControl(false, code, message);
}

void ServerLive::afterFailedSend()
{
    if (!control || !console)
        return;
    if (auto trouble = console->trouble(epoch))
        loseControl(trouble->codeText(), trouble->messageText());
}

void ServerLive::key(std::uint16_t usage, bool down)
{
    if (!control || !console)
        return;
    if (usage > 0xff || !keys.press(std::uint8_t(usage), down))
        return;
    if (!console->sendKeys(keys, epoch).ok())
        afterFailedSend();
}

void ServerLive::sendPointer()
{
    if (!control || !console)
        return;
    if (!console->sendPointer(buttons, x, y, 0, epoch).ok())
        afterFailedSend();
}

void ServerLive::pointerAt(int newX, int newY)
{
    x = std::clamp(newX, 0, 32767);
    y = std::clamp(newY, 0, 32767);
    sendPointer();
}

void ServerLive::pointerShifted(int dx, int dy)
{
    if (shownWidth < 2 || shownHeight < 2)
        return;
    x = int(std::clamp<std::int64_t>(x + std::int64_t(dx) * 32767 / (shownWidth - 1), 0, 32767));
    y = int(std::clamp<std::int64_t>(y + std::int64_t(dy) * 32767 / (shownHeight - 1), 0, 32767));
    sendPointer();
}

void ServerLive::button(int number, bool down)
{
    const std::uint8_t bit = buttonBit(number);
    if (!bit)
        return;
    buttons = down ? std::uint8_t(buttons | bit) : std::uint8_t(buttons & ~bit);
    sendPointer();
}

void ServerLive::wheel(int dx, int dy)
{
    const int steps = std::min(std::abs(dy), 16);
    for (int i = 0; i < steps && control; ++i) {
        if (!console)
            return;
        if (!console->sendPointer(buttons, x, y, dy > 0 ? 1 : -1, epoch).ok())
            afterFailedSend();
    }
}

void ServerLive::releaseAll()
{
    const bool keysHeld = keys.modifiers || !keys.keys.empty();
    const bool buttonsHeld = buttons != 0;
    keys = KeysDown{};
    buttons = 0;
    if (!control || !console)
        return;
    if (keysHeld || buttonsHeld)
        letGoSent = true;
    if (keysHeld && !console->sendKeys(keys, epoch).ok())
        afterFailedSend();
    if (buttonsHeld && control && console && !console->sendPointer(0, x, y, 0, epoch).ok())
        afterFailedSend();
}

void ServerLive::close()
{
    if (closedFlag)
        return;
    releaseAll();
    control = false;
    closedFlag = true;
    checkTimer.stop();
}

void ServerLive::check()
{
    if (closedFlag || !console)
        return;
    console->looking();
    console->state();
    if (control) {
        if (auto trouble = console->trouble(epoch))
            loseControl(trouble->codeText(), trouble->messageText());
    }
}

void ServerLive::consoleEnded(const QString& code, const QString& message)
{
    needWhole = true;
    loseControl(code.isEmpty() ? QStringLiteral("dropped") : code, message);
    letGoSent = false;
}

void ServerLive::consoleGone()
{
    if (closedFlag)
        return;
    closedFlag = true;
    checkTimer.stop();
    control = false;
    Q_EMIT closed(QStringLiteral("no_picture"), QStringLiteral("This server's screen is not looked at any more"));
}

} // namespace zorv::core
