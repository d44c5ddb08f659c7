#pragma once

// This PC's wall with one PiKVM, the fake kvmd with its drive, as the media box's tests face it.
#include "support/kvmd_fake.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace zorv::test {

class MediaRig {
public:
    // The fake started, the wall open with its KVM "Desk" online and its drive offered.
    bool start()
    {
        if (!fake.start())
            return false;
        record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"),
                              fake.url().toString(QUrl::FullyEncoded));
        record.name = QStringLiteral("Desk");
        if (!walls.openOnline(record))
            return false;
        return QTest::qWaitFor([&] { return walls.statuses().value(record.id).media_offered; }, 30000);
    }
    QString trouble() const { return fake.trouble(); }
    core::LocalWall& wall() { return *walls.wall; }
    QString id() const { return record.id; }

    // The drive's commands (see tests/peers/kvmd/kvmd_msd.py) and what it holds.
    void drive(const QJsonObject& command) { fake.tell(QStringLiteral("/fake/msd"), command); }
    QJsonObject held() { return fake.read(QStringLiteral("/fake/msd")); }
    QJsonObject images() { return held().value("state").toObject().value("storage").toObject().value("images").toObject(); }
    QStringList log()
    {
        QStringList lines;
        for (const QJsonValue& line : held().value("log").toArray())
            lines << line.toString();
        return lines;
    }
    // A file of that name and size in a folder of the rig's own: a pattern of bytes, or sparse.
    QString fileOf(const QString& name, qint64 size, bool sparse = false)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (sparse) {
            file.resize(size);
            return path;
        }
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 31) ^ (i >> 9));
        file.write(bytes);
        return path;
    }

    KvmdFake fake;
    WallRig walls;
    core::OwnKvm record;
    QTemporaryDir files;
};

} // namespace zorv::test
