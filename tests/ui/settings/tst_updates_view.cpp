#include "ui/settings/updates_view.h"

#include "core/support/feed_signer.h"
#include "core/support/update_rig.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using core::Updates;
using State = Updates::State;
using Rig = zorv::test::UpdateRig;

class UpdatesViewTest : public QObject {
    Q_OBJECT

    zorv::test::FeedSigner signer;
    zorv::test::UpdateFake fake;
    QByteArray package = zorv::test::packageBytes();

    // A setup copy in the rig's "app" folder, offered 0.3.0.
    void offered(Rig& rig)
    {
        const QString app = rig.home.filePath(u"app"_qs);
        QDir().mkpath(app);
        QFile marker(app + u"/zorv-devozid.installed"_qs);
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("setup\n") == 6);
        marker.close();
        QFile setup(app + u"/zorv-setup"_qs);
        QVERIFY(setup.open(QIODevice::WriteOnly) && setup.write("#!/bin/sh\nexit 0\n") > 0);
        setup.close();
        setup.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString path = u"/files/zorv-0.3.0-linux-x64-setup.tar.gz"_qs;
        QVERIFY(fake.serve(path, package));
        QVERIFY(fake.publish(zorv::test::setupFeedName,
                             signer.document(zorv::test::releasePayload(u"0.3.0"_qs, fake.url(path).toString(), package))));
        rig.make(fake, rig.source(fake, u"0.2.0"_qs, signer.publicKey(), app));
    }

private Q_SLOTS:
    void initTestCase()
    {
        zorv::test::trustTestRoot();
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    }

    void aCopyWithoutAnUpdaterSaysSo()
    {
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, QByteArray());
        ui::UpdatesView view(*rig.updates);
        QCOMPARE(view.status(), u"Updates are not available for this development build."_qs);
        QVERIFY(!view.canCheck());
        QCOMPARE(view.currentVersion(), u"0.2.0"_qs);
    }

    void theSetupRoadFromCheckToInstall()
    {
        Rig rig;
        offered(rig);
        ui::UpdatesView view(*rig.updates);
        QVERIFY(view.restarts() && !view.showsFile() && !view.canRecover());
        QCOMPARE(view.status(), u"No update check has completed in this session."_qs);
        QCOMPARE(view.version(), QString());
        QCOMPARE(view.details(), QString());

        view.check();
        QCOMPARE(view.status(), u"Checking for updates..."_qs);
        QVERIFY(view.busy() && !view.canCheck());
        QCOMPARE(view.lastChecked(), u"Never"_qs);
        zorv::test::waitFor(*rig.updates, State::offered);
        QCOMPARE(view.status(), u"Zorv 0.3.0 is available."_qs);
        QVERIFY(view.canDownload());
        QCOMPARE(view.notes(), u"Faster walls."_qs);
        QCOMPARE(view.details(), u"Released %1 | 292.97 KiB"_qs.arg(QLocale().toString(
                                     rig.updates->offer()->published.toLocalTime().date(), QLocale::ShortFormat)));
        QCOMPARE(view.lastChecked(), QLocale().toString(rig.now.toLocalTime(), QLocale::ShortFormat));

        // Nothing is installed before the package is verified.
        QSignalSpy changed(&view, &ui::UpdatesView::changed);
        view.install();
        QCOMPARE(changed.size(), 0);

        view.download();
        zorv::test::waitFor(*rig.updates, State::ready);
        QCOMPARE(view.status(), u"Zorv 0.3.0 is downloaded and verified."_qs);
        QVERIFY(view.ready());

        // A copy that cannot quit for the setup program starts nothing.
        view.install();
        QCOMPARE(view.problem(), u"This copy of Zorv cannot close itself for Zorv Setup."_qs);

        // An unsaved edit holds the install; once saved, its sentence is gone by itself.
        QString holding = u"Save or close the KVM you are editing first."_qs;
        int quits = 0;
        QString statusAtQuit;
        view.serveInstall([&holding] { return holding.isEmpty(); });
        view.serveWhatHolds([&holding] { return holding; });
        view.serveQuit([&] {
            ++quits;
            statusAtQuit = view.status();
        });
        view.install();
        QCOMPARE(view.problem(), holding);
        QCOMPARE(quits, 0);
        QVERIFY(!QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));
        holding.clear();
        QCOMPARE(view.problem(), QString());

        view.install();
        QCOMPARE(quits, 1);
        QCOMPARE(statusAtQuit, u"Zorv Setup has started. Zorv closes now, and starts again once the update is installed."_qs);
        QVERIFY(QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));
        // Showing the file is a portable copy's alone.
        changed.clear();
        view.showFile();
        QCOMPARE(changed.size(), 0);
    }

    // A setup program that may not be run, or a folder of Zorv's another user may change, runs
    // nothing at the press: the section says why, and the copy keeps running.
    void aSetupProgramThatMayNotRunIsNamed()
    {
        Rig rig;
        offered(rig);
        ui::UpdatesView view(*rig.updates);
        int quits = 0;
        view.serveInstall([] { return true; });
        view.serveQuit([&quits] { ++quits; });
        view.check();
        zorv::test::waitFor(*rig.updates, State::offered);
        view.download();
        zorv::test::waitFor(*rig.updates, State::ready);
        const QString setup = rig.home.filePath(u"app/zorv-setup"_qs);
        QVERIFY(QDir().rename(setup, rig.home.filePath(u"elsewhere"_qs)));
        QVERIFY(QFile::link(rig.home.filePath(u"elsewhere"_qs), setup));

        view.install();
        QCOMPARE(view.problem(), u"%1 was not run, as it is a link: nothing was installed."_qs.arg(setup));
        QCOMPARE(quits, 0);
        QVERIFY(!QFileInfo::exists(Updates::handOverPath(rig.settingsFolder())));
    }

    void laterLaysTheVerifiedFileAside()
    {
        Rig rig;
        offered(rig);
        ui::UpdatesView view(*rig.updates);
        view.check();
        zorv::test::waitFor(*rig.updates, State::offered);
        view.download();
        QVERIFY(view.status().startsWith(u"Downloading update: "_qs));
        zorv::test::waitFor(*rig.updates, State::ready);
        view.cancel();
        QCOMPARE(view.status(), u"Zorv 0.3.0 is available."_qs);
        QVERIFY(rig.downloadFolders().isEmpty());
    }
};

QTEST_GUILESS_MAIN(UpdatesViewTest)
#include "tst_updates_view.moc"
