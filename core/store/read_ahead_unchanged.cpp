#include "core/store/read_ahead.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace zorv::core {

namespace {

// A file that refuses to be read once it differs in size or last-modification time from
// when it was opened, so that an upload never mixes two versions of it.
class Unchanged : public QFile {
public:
    explicit Unchanged(const QString& path) : QFile(path) {}

    bool openToRead()
    {
        if (!open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        const QFileInfo info = freshInfo();
        openedSize = info.size();
        openedTime = info.lastModified().toUTC();
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (changed())
            return refuse();
        const qint64 got = QFile::readData(data, maxSize);
        if (got > 0 && pos() + got >= openedSize && changed())
            return refuse();
        return got;
    }

private:
    QFileInfo freshInfo() const
    {
        QFileInfo info(fileName());
        info.setCaching(false);
        info.refresh();
        return info;
    }

    bool changed() const
    {
        const QFileInfo info = freshInfo();
        return info.size() != openedSize || info.lastModified().toUTC() != openedTime;
    }

    qint64 refuse()
    {
        setErrorString(QCoreApplication::translate("ReadAhead", "It was changed while it was read."));
        return -1;
    }

    qint64 openedSize = 0;
    QDateTime openedTime;
};

} // namespace

ReadAhead::Opener ReadAhead::unchangedFileAt(const QString& path)
{
    return [path]() -> base::Result<Device> {
        auto file = std::make_unique<Unchanged>(path);
        if (!file->openToRead())
            return base::Error(QStringLiteral("unreadable"), file->errorString());
        return Device(std::move(file));
    };
}

} // namespace zorv::core
