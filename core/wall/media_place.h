#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace zorv::core {

struct MediaDone;
struct MediaList;
struct MediaMount;
struct MediaUploaded;
struct MediaUploading;

// A place that handles the virtual media of a wall's machines. Every callback is called once,
// on the GUI thread, never before the operation returns. `machine` is the machine's name as
// the media box showed it; `listed` the stamp of the listing a choice was made from.
class MediaPlace {
public:
    template <typename T>
    using Answer = std::function<void(base::Result<T>)>;

    virtual ~MediaPlace();

    virtual void askMedia(const QString& id, Answer<MediaList> answer) = 0;
    virtual void mountMedia(const QString& id, const MediaMount& mount, Answer<MediaDone> answer) = 0;
    virtual void unmountMedia(const QString& id, const QString& image, const QString& machine,
        const QString& listed, Answer<MediaDone> answer) = 0;
    virtual void deleteMedia(const QString& id, const QString& image, const QString& machine,
        const QString& listed, Answer<MediaDone> answer) = 0;
    // Returns a function that stops the upload.
    virtual std::function<void()> uploadMedia(const QString& id, const QString& name, const QString& machine,
        const QString& listed, std::unique_ptr<QIODevice> file, Answer<MediaUploaded> answer) = 0;
    virtual void askUpload(const QString& id, Answer<std::optional<MediaUploading>> answer) = 0;
    // The key under which the media box remembers choices for this place.
    virtual QByteArray placeKey() const = 0;
    // Whether a failed change may have been done all the same.
    virtual bool isUnreachable(const base::Error& error) const = 0;
    // Whether the machine is still the one the box was opened for (`seen`: what it saw then).
    virtual base::Result<void> stillTheSame(const QString& id, const QString& seen) const = 0;
};

} // namespace zorv::core
