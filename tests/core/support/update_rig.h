#pragma once

#include "core/store/settings.h"
#include "core/updates/updates.h"
#include "update_fake.h"

#include <QTemporaryDir>

#include <memory>

namespace zorv::test {

// The feed file a Linux x64 setup copy asks for.
inline const QString setupFeedName = QStringLiteral("stable-linux-x64-setup.json");

// 300000 bytes that stand for a release's package.
QByteArray packageBytes();

// A release's payload for a Linux x64 setup copy, published an hour ago and good for two weeks,
// offering `version` of those bytes at the address.
QByteArray releasePayload(const QString& version, const QString& address, const QByteArray& bytes,
                          const QString& platform = QStringLiteral("linux-x64-setup"));

// One updater of a setup copy over a throwaway settings folder and Downloads cache, asking the
// fake through a PortRoute; its clock is `now`.
struct UpdateRig {
    QTemporaryDir home;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<core::Updates> updates;
    QDateTime now = QDateTime::currentDateTimeUtc();

    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }
    QString settingsFolder() const { return home.path(); }

    // What the updater is made from: the fake's feed, this key, this running version, a setup
    // copy in `application` (none when empty).
    core::UpdateSource source(const UpdateFake& fake, const QString& running, const QByteArray& key,
                              const QString& application = {}) const;
    void make(const UpdateFake& fake, const core::UpdateSource& source);
    void make(const UpdateFake& fake, const QString& running, const QByteArray& key)
    {
        make(fake, source(fake, running, key));
    }
    // The download folders in the Downloads cache.
    QStringList downloadFolders() const;
};

// Waits until the updater is neither checking nor downloading, and compares its state.
void waitFor(core::Updates& updates, core::Updates::State state);

} // namespace zorv::test
