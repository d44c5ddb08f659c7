#pragma once

#include <QString>

#include <cstdint>

namespace zorv::core {

struct MountedMedia;

// The words and names that the drivers with virtual media (kvmd, JetKVM) share, so that both
// show their drives and images alike. Free functions without state, safe on any thread.

// A name for an image whose name the device gave in no readable form: "(name not read: ",
// the identifier, ")/". It ends in "/", which no accepted image name does.
QString unreadNameMarker(const QString& identifier);
// The text has the marker's form (compared exactly, case included).
bool isUnreadName(const QString& name);
// The image of a drive whose contents could not be read at all.
inline constexpr char16_t unreadDriveImage[] = u"(not read)/";
// A drive that holds something nobody can read: its image is unreadDriveImage, its name `words`.
MountedMedia unreadMounted(const QString& words);

// The mounted image's name as the first words of a sentence ("an image" becomes "An image").
QString imageWording(const MountedMedia& mounted);
// Digits grouped by "," in threes from the right, "-" before a negative number.
QString groupedNumber(std::int64_t number);
// The text without its one final "." (only one is removed).
QString withoutFinalDot(const QString& text);

// How messages call a kind of drive: "a CD-ROM drive", "a USB flash drive", else "a disk".
QString driveWords(const QString& drive);
// The rule for an uploaded image's name: 1 to 200 characters of letters, digits, space and
// "._+-()[]~,", neither beginning nor ending with a space, dot or comma, and not ending in
// ".incomplete".
bool isImageName(const QString& name);

} // namespace zorv::core
