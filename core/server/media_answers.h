#pragma once

#include "base/result.h"
#include "core/wall/media_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QJsonValue;

namespace zorv::core {

// The readers of a Zorv server's answers about virtual media, and the bodies of its changes.
// An answer is read whole or not at all. Pure; any thread.

// A listing: at most 2000 images ("too_large" above), an entry without id or name counted as
// left out; "listed" empty or 32 lower-case hexadecimal digits.
base::Result<MediaList> mediaListOf(const QByteArray& body);
// The answer to a mount, an unmount or a deletion: "ok" must be true.
base::Result<MediaDone> mediaDoneOf(const QByteArray& body);
// The answer to an upload: "ok" must be true.
base::Result<MediaUploaded> mediaUploadedOf(const QByteArray& body);
// The upload under way, or none; the key "uploading" must be there.
base::Result<std::optional<MediaUploading>> uploadUnderWayOf(const QByteArray& body);
// An upload object; none without a name.
std::optional<MediaUploading> mediaUploadingOf(const QJsonValue& value);

// What to mount, as compact JSON; "listed" only when it is not empty.
QByteArray mountBody(const MediaMount& mount);
// The body of an unmount or a deletion.
QByteArray imageChangeBody(const QString& image, const QString& machine, const QString& listed);
// The query of an upload: "?name=...&machine=..." and "&listed=..." when not empty.
QString uploadQuery(const QString& name, const QString& machine, const QString& listed);

// A whole count of bytes from 0 up to 9e15; none otherwise.
std::optional<std::int64_t> byteCountOf(const QJsonValue& value);
// The first 20 elements of an array as one-line texts of at most 600 units, the empty dropped.
QStringList textListOf(const QJsonValue& value);
// The first 16 elements of an array that are words of the vocabulary, each once.
QStringList wordListOf(const QJsonValue& value, const QStringList& vocabulary);

} // namespace zorv::core
