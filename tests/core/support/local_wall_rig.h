#pragma once

#include "support/kvmd_rig.h"

#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace zorv::test {

using namespace zorv::core;

// One wall of this PC over a settings file of its own and the keyring of the test session,
// on a test clock.
class WallRig {
public:
    WallRig()
        : secrets(windowsSecrets(QStringLiteral("ZORV Test")))
    {
        paces.kvmd.pacing = std::make_shared<SignInPacing>(8192, [this] { return clock; });
        paces.jetKvm.pacing = paces.kvmd.pacing;
    }
    ~WallRig() { close(); }

    QString path() const { return folder.filePath(QStringLiteral("settings.json")); }
    QString folderPath() const { return folder.path(); }

    // Writes the settings file as another run of the program left it.
    bool write(const QList<OwnKvm>& records, const std::function<void(SettingsValues&)>& more = {})
    {
        Settings file(path());
        SettingsValues values = file.values();
        values.kvms = records;
        if (more)
            more(values);
        return file.save(values).ok();
    }
    bool keepPassword(const OwnKvm& record, const QString& password)
    {
        return secrets->keep(secretNameOf(record.id), passwordBinding(record).value() + password.toUtf8()).ok();
    }

    LocalWall& open()
    {
        close();
        settings = std::make_unique<Settings>(path());
        wall = std::make_unique<LocalWall>(*settings, *secrets, paces, own);
        wall->useClock([this] { return clock; });
        return *wall;
    }
    void close()
    {
        wall.reset();
        settings.reset();
    }

    // A wall of the one record whose device answers with the password "test", once the device
    // is online.
    bool openOnline(const OwnKvm& record)
    {
        if (!write({record}) || !keepPassword(record, QStringLiteral("test")))
            return false;
        open();
        return settled(record.id).state == u"online";
    }

    QHash<QString, Status> statuses()
    {
        const base::Result<QHash<QString, Status>> got =
            answerTo<QHash<QString, Status>>([&](auto answer) { wall->askStatus(std::move(answer)); });
        return got.ok() ? got.value() : QHash<QString, Status>();
    }
    // Asks the statuses until no device's state is "connecting", at most waitMs; the clock
    // moves on past every retry time meanwhile. Whether they all settled; the last statuses
    // asked in last.
    bool allSettled(QHash<QString, Status>& last, int waitMs)
    {
        return QTest::qWaitFor([&] {
            last = statuses();
            clock += 20000;
            return std::none_of(last.cbegin(), last.cend(), [](const Status& s) { return s.state == u"connecting"; });
        }, waitMs);
    }
    // Asks the statuses until the device's state is no longer "connecting"; the clock moves
    // on past every retry time meanwhile.
    Status settled(const QString& id, const QString& notState = QStringLiteral("connecting"))
    {
        Status status;
        (void)QTest::qWaitFor([&] {
            status = statuses().value(id);
            clock += 20000;
            return status.state != notState;
        }, 30000);
        return status;
    }

    QTemporaryDir folder;
    std::unique_ptr<SecretStore> secrets;
    DriverPaces paces;
    LocalWall::Own own;
    qint64 clock = 1000000;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<LocalWall> wall;
};

} // namespace zorv::test
