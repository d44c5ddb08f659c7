#include "core/kvmd_device.h"

#include "core/answer_soon.h"
#include "core/media_records.h"

#include <QIODevice>

namespace zorv::core {

// Stands in for the virtual media side until its own files replace this one: the device
// offers no virtual media.

namespace {

base::Error noMedia()
{
    return base::Error("no_virtual_media", "This KVM's virtual media cannot be used yet");
}

template <typename T>
void refuse(QObject* context, std::function<void(base::Result<T>)> answer)
{
    answerSoon(context, [answer = std::move(answer)] { answer(noMedia()); });
}

} // namespace

std::optional<MediaOffers> KvmdDevice::mediaWays() const
{
    return std::nullopt;
}

void KvmdDevice::askMedia(std::function<void(base::Result<MediaList>)> answer)
{
    refuse(this, std::move(answer));
}

void KvmdDevice::mountMedia(const MediaMount&, std::function<void(base::Result<MediaDone>)> answer)
{
    refuse(this, std::move(answer));
}

void KvmdDevice::unmountMedia(const QString&, std::function<void(base::Result<MediaDone>)> answer)
{
    refuse(this, std::move(answer));
}

void KvmdDevice::deleteMedia(const QString&, std::function<void(base::Result<MediaDone>)> answer)
{
    refuse(this, std::move(answer));
}

std::function<void()> KvmdDevice::uploadMedia(const QString&, std::unique_ptr<QIODevice>,
                                              std::function<void(base::Result<MediaUploaded>)> answer)
{
    refuse(this, std::move(answer));
    return [] {};
}

std::optional<MediaUploading> KvmdDevice::uploadUnderWay() const
{
    return std::nullopt;
}

bool KvmdDevice::driveWanted() const
{
    return false;
}

void KvmdDevice::askTheDrive(bool, bool, std::function<void(base::Result<QJsonObject>)> answer)
{
    refuse(this, std::move(answer));
}

void KvmdDevice::fillMedia(Status&) const {}

} // namespace zorv::core
