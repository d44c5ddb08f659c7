#pragma once

#include "core/server/zorv_fake.h"
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "support/session_windows.h"
#include "ui/serverfiles/files_view.h"

#include <QLatin1String>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zorv::test {

// A server files view served by a first session signed in, as the server's manager, to a fake
// Zorv server of its own, with an open app lock; the session's secrets held in memory.
struct FilesOnTheFake {
    QTemporaryDir folder;
    KeptSecrets secrets;
    std::unique_ptr<core::Settings> settings;
    lockrig::OpenLock lock;
    ZorvFake fake;
    FirstSession opened;
    ui::FilesView view;

    // False when the fake did not start or the session did not get to the server's wall.
    bool start()
    {
        constexpr int longEnough = 30000;
        if (!fake.start())
            return false;
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        if (!saveStart(*settings, {}, false, fake.address(), {}))
            return false;
        opened.open(*settings, secrets);
        opened.session->useAppLock(*lock.lock);
        opened.session->serve(view);
        opened.session->resume();
        if (!QTest::qWaitFor([&] { return opened.view->stage() == QLatin1String("signIn"); }, longEnough))
            return false;
        opened.view->signIn(QString(), QStringLiteral("test"), QString(), false);
        return QTest::qWaitFor([&] { return opened.view->stage() == QLatin1String("wall"); }, longEnough);
    }
    ~FilesOnTheFake()
    {
        view.reset();
        opened.close();
    }
};

} // namespace zorv::test
