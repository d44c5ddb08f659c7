#pragma once

#include "core/alerts/screen_watch.h"

// The alert pictures of the screen watch: one JPEG file per machine in the watch's folder,
// named by the machine id, "-", a stamp of decimal digits and ".jpg". These run on the
// watch's file thread and touch only the folder they are given.
namespace zorv::core {

// Machine ids that may name a file: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool isPictureMachine(const QString& machine);
// Stamps: 1 to 16 decimal digits.
bool isPictureStamp(const QString& stamp);

// Writes the picture of every alert that has one (pictures and stamps keyed by machine, a
// line feed and the watch kind) and gives the events back, those whose picture was written
// carrying its stamp and time. A machine keeps only the picture of its newest alert.
QList<ScreenWatch::Event> keepAlertPictures(const QString& folder, QList<ScreenWatch::Event> events,
                                            const QHash<QString, ScreenWatch::Seen>& pictures,
                                            const QHash<QString, QString>& stamps);

// Deletes the pictures of forgotten machines, and when ageCheck is set every picture last
// changed before the cut-off.
void pruneAlertPictures(const QString& folder, const QSet<QString>& forgotten, bool ageCheck,
                        const QDateTime& cutOff);

// One alert picture's bytes; nothing when it is missing, empty or above 32 MiB.
std::optional<QByteArray> readAlertPicture(const QString& folder, const QString& machine, const QString& stamp);

} // namespace zorv::core
