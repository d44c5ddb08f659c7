#pragma once

#include "base/result.h"
#include "core/rfb/screen_picture.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace zorv::core {

struct KeysDown;

// The console of a managed server, whatever speaks to it (an RFB server, a controller's web
// console): its picture, snapshots for the wall, keyboard, pointer and typed text. It opens
// when somebody asks for it (state, whenOpen), gives itself back when nobody has asked for a
// while, and rests for a growing time after failures; callers never open or close it.
// Everything is called and answered on the GUI thread. Callbacks are answered exactly once,
// inside the call or on a later turn of the event loop; callers accept both. A callback may
// delete the console or its caller.
class ServerConsole : public QObject {
    Q_OBJECT
public:
    // The owner's picture callback: the whole current picture and what changed since the
    // last call; called synchronously, so a receiver that needs them later copies them. A
    // console that hands its changes packed as well (packedChanges) keeps the picture's size
    // current but may paint its pixels only when pictures() is asked.
    using PictureTaker =
        std::function<void(const bmc::aspeed::Picture&, std::span<const bmc::aspeed::Rect>)>;

    using QObject::QObject;
    ~ServerConsole() override;

    // Empty while the console shows pictures; else why not ("no_stream" with a progress
    // sentence, the failure it rests after, or "no_picture" once left). Counts as a viewer
    // wanting the console: a closed console that does not rest opens, and it is not given back
    // while this keeps being called.
    virtual std::optional<base::Error> state() = 0;
    // A viewer looks closely now (the enlarged console); pictures come faster for a while.
    virtual void looking() = 0;
    // The whole current picture: 0 x 0 until the first one came. Valid while the console lives;
    // its content changes between turns of the event loop.
    virtual const bmc::aspeed::Picture& pictures() const = 0;
    // During a picture callback: the change it hands, already packed, oldest first (the first
    // may be whole; the rest each change the picture before them), when the console packs its
    // pictures as it reads them; empty otherwise.
    virtual std::span<const QByteArray> packedChanges() const { return {}; }
    // One whole packed picture of the screen, shrunk towards width. Does not open the console.
    virtual void watch(int width, std::function<void(base::Result<QByteArray>)> answer) = 0;
    // The owner leaves for good, once, before deleting it: the session is hung up, pending
    // callbacks answer "dropped", and the console never opens again.
    virtual void leave() = 0;
    // The input epoch once the console is open for input, or why not. Counts as wanting it.
    virtual void whenOpen(std::function<void(base::Result<std::int64_t>)> answer) = 0;
    // Makes the keys held on the machine equal to keys; refused when epoch is not current.
    virtual base::Result<void> sendKeys(const KeysDown& keys, std::int64_t epoch) = 0;
    // Absolute position on 0..32767 both ways, buttons bit 0 left, 1 right, 2 middle, wheel
    // -1, 0 or +1; refused when epoch is not current.
    virtual base::Result<void> sendPointer(std::uint8_t buttons, int x, int y, int wheel,
                                           std::int64_t epoch) = 0;
    // Empty while the session of epoch is open for input; else what ended or refuses it.
    virtual std::optional<base::Error> trouble(std::int64_t epoch) const = 0;
    // Presses a key combination ("ControlLeft,AltLeft,Delete") and lets go, queued behind
    // typing; allowed is asked before keys go out, done answers once.
    virtual void press(const QString& combination, std::function<bool()> allowed,
                       std::function<void(base::Result<void>)> done) = 0;
    // Types text (Enter after it when enter is set), queued and paced.
    virtual void type(const QString& text, std::function<bool()> allowed,
                      std::function<void(base::Result<void>)> done, bool enter) = 0;
    // Ends every queued and running typing job; each answers "stopped".
    virtual void stopTyping() = 0;

Q_SIGNALS:
    // A session ended: an empty code means given back because nobody looked (the message
    // says so), any other code is the failure that ended it. Once per session.
    void ended(QString code, QString message);
    // A key or button the machine was told to let go of may have stayed down.
    void leftDown();
};

// A new input epoch from the one process-wide counter that all consoles share: each draw
// adds one and answers the value after it, so the first is 1. Any thread.
std::int64_t drawInputEpoch();

} // namespace zorv::core
