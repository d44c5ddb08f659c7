// The checks before an image is carried from a file to a device's own storage.
#include "core/wall/upload_checks.h"

#include "core/store/read_ahead.h"
#include "core/wall/media_words.h"

#include <QCoreApplication>

namespace zorv::core {

namespace {

constexpr qint64 readAheadPiece = 4194304;
constexpr qint64 largestUpload = 16000000000;

QString tr(const char* text)
{
    return QCoreApplication::translate("Media", text);
}

} // namespace

base::Result<UploadReader> checkedUpload(const QString& name, std::unique_ptr<QIODevice> file,
                                         const std::optional<QString>& underWay)
{
    std::unique_ptr<QIODevice> reader;
    if (qobject_cast<ReadAhead*>(file.get()))
        reader = std::move(file);
    else if (file)
        reader = ReadAhead::over(std::move(file), readAheadPiece);
    const bool known = reader && reader->isOpen() && reader->isReadable() && !reader->isSequential();
    const qint64 size = known ? reader->size() - reader->pos() : 0;

    if (!known)
        return base::Error(QStringLiteral("invalid"), tr("An image is carried from a file."));
    if (size <= 0)
        return base::Error(QStringLiteral("invalid"), tr("An empty file is no image."));
    if (size > largestUpload)
        return base::Error(QStringLiteral("too_large"), tr("An image carried through Zorv may be 16 GB at the most."));
    if (!isImageName(name)) {
        return base::Error(QStringLiteral("invalid"),
                           tr("An image's name is of letters, digits, spaces and . _ + - ( ) [ ] ~ , (200 at the "
                              "most), and neither begins nor ends with a space or a dot. Rename the file and "
                              "upload it again."));
    }
    if (underWay) {
        return base::Error(QStringLiteral("busy"),
                           tr("%1 is being uploaded to this KVM at this moment. Wait for it to finish.").arg(*underWay));
    }
    return UploadReader{std::move(reader), size};
}

} // namespace zorv::core
