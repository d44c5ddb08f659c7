#pragma once

// The media side's own records of KvmdDevice, shared by its kvmd_device_media*.cpp files.

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/net/http_post_line.h"
#include "core/wall/carried_image.h"
#include "core/wall/media_records.h"

#include <QPointer>

namespace zorv::core {

// What one round of a listing wait read.
struct KvmdDevice::ListedNow {
    QJsonObject state;                // the drive state read
    std::optional<MediaImage> image;  // the entry of the name waited for (the last of that name)
    bool whole = false;               // the list was read whole
};

// One wait for the storage list to show something, shared by the round under way and its timer.
struct KvmdDevice::Listing {
    enum Goal { listed = 0, gone = 1, listedWhole = 2 };
    QString name;
    int goal = listed;
    qint64 expected = 0; // the size that listedWhole waits for
    qint64 until = 0;    // device clock
    std::optional<ListedNow> last;
    ListingAnswer answer;
};

// One upload from this PC; the device holds the one under way, the steps hold it in their
// captures, the stop function only weakly.
struct KvmdDevice::Upload {
    QString name;
    qint64 size = 0;
    qint64 sent = 0; // 0..size
    bool stopped = false;
    std::shared_ptr<CarriedImage> carried;
    QPointer<HttpPostLine> writer; // the write while it runs
    UploadAnswer answer;           // taken out when the upload ends
};

// Why a drive read cannot be used for a change: its Error, or the drive's own refusal.
inline std::optional<base::Error> unusableDrive(const base::Result<QJsonObject>& read)
{
    if (!read.ok())
        return read.error();
    return kvmd::driveRefusal(read.value());
}

} // namespace zorv::core
