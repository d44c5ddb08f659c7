#pragma once

#include "support/kept_secrets.h"

#include "core/localwall/local_wall.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "ui/ownwall/own_wall.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace zorv::test {

// The own wall of a test: a settings file in a folder of its own, secrets held in memory, a
// sign-in pacing and a wall clock of the test's own. Open it again to read what was saved.
class OwnWallRig {
public:
    OwnWallRig()
        : pacing(std::make_shared<core::SignInPacing>(8192, [this] { return clock; }))
    {
    }
    ~OwnWallRig() { close(); }

    QString path() const { return folder.filePath(QStringLiteral("settings.json")); }

    // Writes the settings file as an earlier run left it.
    bool write(const QList<core::OwnKvm>& records)
    {
        core::Settings file(path());
        core::SettingsValues values = file.values();
        values.kvms = records;
        return file.save(values).ok();
    }

    ui::OwnWall& open()
    {
        close();
        settings = std::make_unique<core::Settings>(path());
        ui::OwnWall::Paces paces;
        paces.drivers.kvmd.pacing = pacing;
        paces.drivers.jetKvm.pacing = pacing;
        paces.drivers.redfish.pacing = pacing;
        paces.drivers.vnc.pacing = pacing;
        own = std::make_unique<ui::OwnWall>(*settings, secrets, paces);
        own->wall().useClock([this] { return clock; });
        return *own;
    }
    void close()
    {
        if (own)
            own->stop();
        own.reset();
        settings.reset();
    }

    // The "kvms" of the settings file as it lies on disk.
    QJsonArray kvmsInFile() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("kvms")).toArray();
    }
    // The addresses of the KVMs in the file, in order.
    QStringList addressesInFile() const
    {
        QStringList addresses;
        for (const QJsonValue& kvm : kvmsInFile())
            addresses << kvm.toObject().value(QStringLiteral("address")).toString();
        return addresses;
    }

    QTemporaryDir folder;
    KeptSecrets secrets;
    qint64 clock = 1000000;
    std::shared_ptr<core::SignInPacing> pacing;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<ui::OwnWall> own;
};

} // namespace zorv::test
