#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// One viewer's live connection to one machine: the machine's coded pictures come to the
// viewer, the viewer's keyboard, pointer and control requests go to the machine. The viewer
// owns it alone. It ends either by the viewer's close(), after which it emits nothing, or by
// closed(), after which the viewer deletes it later. Everything runs on the GUI thread.
// The defaults below are those of a live that can do nothing; every one is safe to keep.
class Live : public QObject {
    Q_OBJECT
public:
    // What a viewer asks of the pictures.
    struct Need {
        std::int32_t maxWidth = 1; // pixels, at least 1 from every caller
        std::int32_t maxFps = 30;

        friend bool operator==(const Need&, const Need&) = default;
    };

    // The form of the pictures that follow.
    struct Video {
        bool h264 = false;      // H.264 Annex-B access units; else still pictures
        std::int32_t width = 0; // 0: not known
        std::int32_t height = 0;
        bool packed = false;    // packed screen pictures

        friend bool operator==(const Video&, const Video&) = default;
    };

    // One coded picture.
    struct Picture {
        bool h264 = false;
        bool keyFrame = false;   // stands alone; always true for still pictures
        std::int32_t number = 0; // counted from 1 per shared live, or the server's number; 0: none kept
        std::int64_t stampUs = 0; // steady clock when the live received it
        QByteArray data;
        std::int64_t arrivedUs = 0; // steady clock of its arrival from the network; 0: not known
        bool packed = false;

        friend bool operator==(const Picture&, const Picture&) = default;
    };

    // The pictures that came from the network for this viewer since it was given its first
    // one, whole or broken, handed to it or not, each counted once, with their bytes and the
    // steady clock of the last; `broken` of them came broken or could not be decoded and were
    // not handed on, the last of them at `brokenUs`. Not known: the viewer counts what it is
    // handed.
    struct Arrivals {
        bool known = false;
        std::uint64_t pictures = 0;
        std::uint64_t bytes = 0;
        std::int64_t lastUs = 0;
        std::uint64_t broken = 0;
        std::int64_t brokenUs = 0;

        friend bool operator==(const Arrivals&, const Arrivals&) = default;
    };

    // Who holds keyboard and mouse control; all empty: nobody, or not known.
    struct Owner {
        QString name;  // as shown to the user
        QString id;    // what takeOver names
        bool inAnotherWindow = false;

        friend bool operator==(const Owner&, const Owner&) = default;
    };

    ~Live() override;

    // 0 not known, 1 absolute, 2 relative, 3 both.
    virtual int pointerMode() const;
    virtual bool isOpen() const;
    // "webrtc", "mjpeg", "snapshots", or empty.
    virtual QString transport() const;
    // Why the alternative picture path is used, or empty.
    virtual QString fallbackReason() const;
    // The viewer could not decode the native video.
    virtual void decodeFailed();
    // Pictures for this viewer dropped on the way (replaced by a newer one); never decreases.
    virtual std::uint64_t droppedPictures() const;
    virtual Arrivals arrivals() const;
    // Whether a live closed with this code waits for the source's word to open again.
    virtual bool mayOpenAgain(const QString& code) const;
    virtual void shape(Need need);
    virtual void askKeyFrame();
    // Answered by one controlChanged.
    virtual void askControl(bool take);
    virtual Owner controlOwner() const;
    // Answered by one controlChanged.
    virtual void takeOver(const QString& owner);
    virtual void setRelative(bool relative);
    virtual bool hasControl() const;
    // Input without control changes nothing on the machine.
    virtual void key(std::uint16_t usage, bool down);
    virtual void pointerAt(int x, int y); // 0 to 32767 on each axis
    virtual void pointerShifted(int dx, int dy);
    virtual void button(int button, bool down); // 1 left, 2 right, 3 middle, 4 and 5 extra
    virtual void wheel(int dx, int dy);
    virtual void releaseAll();
    // Ends the live from the viewer's side; no closed() follows.
    virtual void close();
    // The viewer's decoder let pictures go and can show nothing more before a key picture: a
    // live that keeps the pictures since its last key picture hands them again. By default
    // the same as askKeyFrame.
    virtual void picturesLetGo();

protected:
    // Only a kind of source makes one.
    explicit Live(QObject* parent = nullptr);

Q_SIGNALS:
    void controlOwnerChanged();
    void pointerModeChanged();
    void opened();
    void transportChanged();
    void videoChanged(zorv::core::Live::Video video);
    void pictureCame(zorv::core::Live::Picture picture);
    void stateChanged(QString state, QString errorCode, QString errorMessage);
    void controlChanged(bool on, QString code, QString message);
    void leftDown();
    void closed(QString code, QString message);
};

// A driver's one shared live object per machine, kept by the wall while the device is driven.
class OwnLive : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~OwnLive() override;

    // One more viewer's live on this shared object.
    virtual std::unique_ptr<Live> openHandle(Live::Need need) = 0;
    // Ends it once for every viewer (each emits closed with the error); later calls do nothing.
    virtual void end(const base::Error& error) = 0;
    // A viewer holds keyboard and mouse control, or is being given it, now.
    virtual bool holdsControl() const;
};

// A live that can be nothing but refused: on the next turn of the event loop it emits closed
// with the error's code and message, unless it was closed first. For where no live can exist.
std::unique_ptr<Live> refusedLive(const base::Error& error);
// The same behaviour, for makers that refuse a live they were asked to make.
std::unique_ptr<Live> refusingLive(const base::Error& error);

} // namespace zorv::core

Q_DECLARE_METATYPE(zorv::core::Live::Video)
Q_DECLARE_METATYPE(zorv::core::Live::Picture)
