#include "core/wall/carried_image.h"

#include "core/store/read_ahead.h"
#include "platform/sha256_stream.h"

namespace zorv::core {

CarriedImage::CarriedImage(std::unique_ptr<QIODevice> source)
    : source(std::move(source)), hash(std::make_unique<platform::Sha256Stream>())
{
    start = this->source->pos();
    if (const auto* reader = qobject_cast<const ReadAhead*>(this->source.get()); reader && reader->hashesFrom(start))
        hashingAhead = reader;
    connect(this->source.get(), &QIODevice::readyRead, this, &QIODevice::readyRead);
    connect(this->source.get(), &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

CarriedImage::~CarriedImage() = default;

QString CarriedImage::digest() const
{
    if (passed != size())
        return {};
    return QString::fromLatin1((hashingAhead ? hashingAhead->digestFrom(start) : hash->digest()).toHex());
}

QString CarriedImage::problem() const
{
    if (const auto* reader = qobject_cast<const ReadAhead*>(source.get()))
        return reader->problem();
    return failure;
}

bool CarriedImage::isSequential() const
{
    return false;
}

qint64 CarriedImage::size() const
{
    return source->size() - start;
}

bool CarriedImage::seek(qint64 position)
{
    if (position != 0 || !source->seek(start) || !QIODevice::seek(0))
        return false;
    hash->reset();
    passed = 0;
    return true;
}

qint64 CarriedImage::readData(char* data, qint64 maxSize)
{
    const qint64 got = source->read(data, maxSize);
    if (got > 0) {
        if (!hashingAhead)
            hash->add(QByteArrayView(data, got));
        passed += got;
    } else if (got < 0) {
        failure = source->errorString();
        setErrorString(failure);
    }
    return got;
}

qint64 CarriedImage::writeData(const char*, qint64)
{
    return -1;
}

} // namespace zorv::core
