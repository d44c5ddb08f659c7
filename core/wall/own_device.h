#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace zorv::core {

struct Action;
struct Done;
struct MediaDone;
struct MediaList;
struct MediaMount;
struct MediaOffers;
struct MediaUploaded;
struct MediaUploading;
struct Snapshot;
struct Status;
struct WakeTarget;
class OwnLive;

// What the wall of this PC requires of every driver. Every answer comes through the function
// given, exactly once, never before the call returns. The wall owns the driver and deletes it
// later when it lets the device go; a driver never deletes itself. GUI thread only.
class OwnDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~OwnDevice() override;

    // The device's state now, made from the default Status.
    virtual Status status() const = 0;
    // False while the driver's own pace since its last look has not passed.
    virtual bool lookDue() const = 0;
    // Starts one periodic look (state and, where the device gives one, a picture).
    virtual void look() = 0;
    // Calls `ended` once when the look under way has ended (true: it brought something new),
    // at the latest after `milliseconds`.
    virtual void afterLook(int milliseconds, std::function<void(bool)> ended) = 0;
    // One picture at most `width` pixels wide.
    virtual void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer) = 0;
    virtual void act(const Action& action, std::function<void(base::Result<Done>)> answer) = 0;
    // The computers the device can wake.
    virtual void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) = 0;
    // Drops what is kept only for a while (cached listings). Doing nothing is always safe.
    virtual void tidy();
    // Fails what is pending with stoppedError().
    virtual void stop() = 0;
    // The one shared live object of the machine, owned by the caller.
    virtual std::unique_ptr<OwnLive> makeLive() = 0;
    // Milliseconds until the driver's own pace makes its next look due (0: due now), for a
    // driver whose looks the wall starts at their time; nothing for one whose looks wait for
    // the wall's next status question, and while a look is under way (its end tells anew).
    virtual std::optional<qint64> lookDueIn() const;

Q_SIGNALS:
    // A look brought something new.
    void looked();
    // The device showed its certificate (DER bytes).
    void showedItsCertificate(QByteArray certificate);
    // A sign-in waits for another one to the same device.
    void waitsForAnotherSignIn();
};

// "stopped": what a driver's stop() fails its pending work with.
base::Error stoppedError();

// The virtual-media side of the drivers that have one: a second base, without data.
class OwnMedia {
public:
    virtual ~OwnMedia();

    // What the media side can do now; nothing when the device offers no virtual media now.
    virtual std::optional<MediaOffers> mediaWays() const = 0;
    virtual void askMedia(std::function<void(base::Result<MediaList>)> answer) = 0;
    virtual void mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer) = 0;
    virtual void unmountMedia(const QString& what, std::function<void(base::Result<MediaDone>)> answer) = 0;
    virtual void deleteMedia(const QString& image, std::function<void(base::Result<MediaDone>)> answer) = 0;
    // Returns a function that stops the upload.
    virtual std::function<void()> uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
        std::function<void(base::Result<MediaUploaded>)> answer) = 0;
    // The upload under way from this PC, if any.
    virtual std::optional<MediaUploading> uploadUnderWay() const;
};

} // namespace zorv::core
