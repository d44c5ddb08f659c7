#include "update_rig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

namespace zorv::test {

QByteArray packageBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char((i * 7 + i / 251) & 0xff));
    return bytes;
}

QByteArray releasePayload(const QString& version, const QString& address, const QByteArray& bytes,
                          const QString& platform)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto time = [](const QDateTime& at) { return at.toString(Qt::ISODate); };
    return QStringLiteral(R"({"schema":1,"product":"zorv-desktop","platform":"%7","channel":"stable",)"
                          R"("version":"%1","notes":"Faster walls.","published":"%2","expires":"%3",)"
                          R"("package":"%4","sha256":"%5","bytes":%6})")
        .arg(version, time(now.addSecs(-3600)), time(now.addDays(14)), address,
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        .arg(bytes.size())
        .arg(platform)
        .toUtf8();
}

core::UpdateSource UpdateRig::source(const UpdateFake& fake, const QString& running, const QByteArray& key,
                                     const QString& application) const
{
    core::UpdateSource source;
    source.feed = fake.url(u"/devozid/"_qs + setupFeedName);
    source.publicKey = key;
    source.runningVersion = running;
    source.packaging = core::Packaging::setup;
    source.applicationFolder = application;
    source.settingsFolder = settingsFolder();
    source.hosts = {QStringLiteral("localhost"), {QStringLiteral("127.0.0.1")}};
    return source;
}

void UpdateRig::make(const UpdateFake& fake, const core::UpdateSource& source)
{
    updates.reset();
    settings = std::make_unique<core::Settings>(home.filePath(QStringLiteral("settings.json")));
    network = std::make_unique<PortRoute>(fake.port());
    updates = std::make_unique<core::Updates>(source, *settings, *network, downloads(), [this] { return now; });
}

QStringList UpdateRig::downloadFolders() const
{
    return QDir(downloads()).entryList({QStringLiteral("update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

void waitFor(core::Updates& updates, core::Updates::State state)
{
    using State = core::Updates::State;
    QTRY_VERIFY_WITH_TIMEOUT(updates.state() != State::checking && updates.state() != State::downloading, 30000);
    QVERIFY2(updates.state() == state, qPrintable(updates.problem()));
}

} // namespace zorv::test
