#pragma once

#include "base/error.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class QByteArray;
class QJsonValue;

namespace zorv::core {

struct MediaImage;
struct MediaOffers;
struct MountedMedia;
class RememberedDigests;

// kvmd's virtual drive ("msd"): the kept state picked from "/api/msd" and its events, what
// is read from it, the names of its images and the answers to its changes. "State" below is
// the kept state; an empty object stands for none. Free functions without state (the
// digests they read are the caller's), safe on any thread; none of them fails: a member of
// another type or out of bounds counts as missing.
namespace kvmd {

// The images of the storage as listed.
struct ImageListing {
    QList<MediaImage> images; // sorted by name without regard to case
    int leftOut = 0;          // members of "storage"."images" not listed
    bool whole = false;       // nothing but members with invalid names was left out
};

// The image the drive has chosen, connected or not.
struct DriveHolds {
    QString name; // as kvmd gave it, not checked
    QString drive; // "cd" or "flash"
    bool readOnly = false;
    bool connected = false;
};

// Keeping the state.
// The "event" object of an "msd" event message, or nothing.
std::optional<QJsonObject> msdEvent(const QByteArray& message);
// The members worth keeping of kvmd's state ("/api/msd" "result", or an event).
QJsonObject msdState(const QJsonObject& state);
// The kept state after an event: an event with "online" replaces it whole, any other is
// merged into it (and starts none).
std::optional<QJsonObject> applyMsdEvent(const std::optional<QJsonObject>& kept, const QJsonObject& event);

// Checks and what is in the drive.
// Why the drive may not be used now, or nothing.
std::optional<base::Error> driveRefusal(const QJsonObject& state);
base::Error driveSwitchedOff();
base::Error driveUnreadable();
// What the drive holds, or nothing when it is off, empty or not connected. `device` names
// the device to the remembered digests.
std::optional<MountedMedia> mountedMedia(const QJsonObject& state, const RememberedDigests& digests,
                                         const QString& device);
// Neither the key nor the name of the mounted image could be read.
bool unknownMounted(const MountedMedia& mounted);
std::optional<DriveHolds> driveHolds(const QJsonObject& state);
// The name (as imageName gives it) of the image in the drive, or nothing when it has none.
std::optional<QString> driveImage(const QJsonObject& state);

// Listing and space.
ImageListing listImages(const QJsonObject& state, const RememberedDigests& digests, const QString& device);
// The entry of that exact name (the last one, should several bear it), or nothing.
std::optional<MediaImage> listedImage(const ImageListing& listing, const QString& name);
// "The KVM's list of its own storage could not be read whole ..., so <notDone>: ...".
base::Error listingNotWhole(const QString& notDone);
std::optional<bool> imageComplete(const QJsonObject& state, const QString& name);
std::optional<double> imageModTs(const QJsonObject& state, const QString& name);
std::optional<std::int64_t> freeSpace(const QJsonObject& state);
std::optional<std::int64_t> partSize(const QJsonObject& state);
// What a kvmd drive offers, or nothing unless the state says it is enabled.
std::optional<MediaOffers> mediaOffers(const QJsonObject& state, bool restart);

// Answers to changes (whole answer bodies).
// kvmd's own "error_msg", at most 200 characters; empty when none.
QString msdMessage(const QByteArray& body);
// The refusal of a change; `what` names it ("choose the image", "delete it", ...).
base::Error msdFailure(int status, const QByteArray& body, const QString& what);
// The bytes of an upload that kvmd says it wrote.
std::optional<std::int64_t> writtenBytes(const QByteArray& body);

// Names.
// One to four "/"-joined segments of 1 to 200 characters: ASCII letters, digits and
// "_+()[]~-", with space, "." and "," allowed inside a segment only.
bool isImagePath(const QString& name);
// The "name" of an image object when it passes isImagePath, else the unread-name marker
// made from the whole value (the same value always gets the same marker).
QString imageName(const QJsonValue& image);

} // namespace kvmd
} // namespace zorv::core
