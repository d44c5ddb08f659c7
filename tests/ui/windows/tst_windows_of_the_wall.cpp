// test-needs: display
// The wall windows over a first session on this PC's wall, with windows made from a small QML
// window under Xvfb: the saved number opened (1 to 8), no ninth window, the close rule and the
// saved records following the open windows, placing a window after the one that asked,
// workspaces opened, trimmed and taken back when a window cannot be made, and each window's add
// and edit boxes: served, counted as work while they wait, closed with their window's sight;
// a new release told in every window and on the desktop, an install's result in the first; the
// engine's asynchronous making paced by a window.
#include "core/localwall/local_wall.h"
#include "core/localwall/wall_exchange.h"
#include "core/support/held_sealing.h"
#include "core/store/settings.h"
#include "core/support/feed_signer.h"
#include "core/support/update_rig.h"
#include "media/scripted_place.h"
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/media/media_view.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/ownwall/own_files_view.h"
#include "ui/serverfiles/files_view.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_pace.h"
#include "ui/wall/wall_view.h"
#include "ui/windows/wall_windows.h"
#include "ui/tray/tray_icon.h"
#include "ui/windows/update_notices.h"
#include "ui/windows/workspaces_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using core::WallWindow;
using ui::WallWindows;

namespace {

const QByteArray windowQml = R"(import QtQuick
import QtQuick.Window
Window {
    property QtObject session
    property QtObject workspaces
    property QtObject wall
    property QtObject actions
    property QtObject adding
    property QtObject editing
    property QtObject control
    property bool screenshotHoldsWindow: false
    signal windowAsked()
    width: 400
    height: 300
})";

WallWindow placed(int x, int y)
{
    WallWindow window;
    window.source = QStringLiteral("pc");
    window.place = WallWindow::Place{x, y, 400, 300, false, false};
    return window;
}

QString noticeText(ui::ActionsView& actions, int row)
{
    return actions.notices()->data(actions.notices()->index(row), ui::Notices::TextRole).toString();
}

// A notification area that is always there and keeps what it was told to show.
class ShownTray : public ui::TrayIcon {
public:
    QStringList shownTexts;
    void setStatus(int, const QString&) override {}
    void hide() override {}
    bool shown() const override { return true; }
    void setMenu(const QList<Entry>&) override {}

protected:
    void showBalloon(const QString&, const QString& text, quint8) override { shownTexts.append(text); }
};

} // namespace

class TestWindowsOfTheWall : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    KeptSecrets secrets;
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::LocalWall> local;
    std::unique_ptr<ui::WallView> mainWall;
    std::unique_ptr<ui::SessionView> mainView;
    std::unique_ptr<ui::ServerSession> session;
    std::unique_ptr<ui::WallPace> pace;
    std::unique_ptr<WallWindows> windows;
    int made = 0;
    int failFrom = -1;
    QList<ui::AddKvmView*> addBoxes;
    QList<ui::EditKvmView*> editBoxes;
    QList<ui::OwnFilesView*> ownFileBoxes;
    QList<ui::FilesView*> serverFileBoxes;
    std::unique_ptr<lockrig::OpenLock> lock;
    // Where set, each window's own-files view writes through a wall-file worker whose key
    // making waits at this gate.
    std::shared_ptr<test::KeyGate> gate;
    std::vector<std::unique_ptr<core::WallExchange>> exchanges;

    void start(const QList<WallWindow>& saved)
    {
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        core::SettingsValues values = settings->values();
        values.windows = saved;
        QVERIFY(settings->save(values).ok());
        local = std::make_unique<core::LocalWall>(*settings, secrets, core::DriverPaces());
        mainWall = std::make_unique<ui::WallView>(nullptr, 20000);
        mainView = std::make_unique<ui::SessionView>();
        session = std::make_unique<ui::ServerSession>(*mainView, *mainWall, *settings, &secrets, 4000);
        session->useThisPc(*local);
        pace = std::make_unique<ui::WallPace>(*settings);
        WallWindows::Makers makers;
        makers.window = [this](const WallWindows::Faces& faces) -> std::unique_ptr<QQuickWindow> {
            if (failFrom >= 0 && made >= failFrom)
                return nullptr;
            ++made;
            serverFileBoxes.append(&faces.files);
            std::unique_ptr<QObject> object(component->createWithInitialProperties(
                {{QStringLiteral("session"), QVariant::fromValue<QObject*>(&faces.session)},
                 {QStringLiteral("wall"), QVariant::fromValue<QObject*>(&faces.wall)},
                 {QStringLiteral("actions"), QVariant::fromValue<QObject*>(&faces.actions)},
                 {QStringLiteral("adding"), QVariant::fromValue<QObject*>(&faces.adding)},
                 {QStringLiteral("editing"), QVariant::fromValue<QObject*>(&faces.editing)}}));
            auto* window = qobject_cast<QQuickWindow*>(object.get());
            if (window)
                object.release();
            return std::unique_ptr<QQuickWindow>(window);
        };
        makers.adding = [this](ui::AddKvmView& box) { addBoxes.append(&box); };
        makers.editing = [this](ui::EditKvmView& box) { editBoxes.append(&box); };
        makers.ownFiles = [this](ui::OwnFilesView& box) {
            ownFileBoxes.append(&box);
            if (lock)
                box.useAppLock(lock->lock.get());
            if (gate) {
                exchanges.push_back(std::make_unique<core::WallExchange>(*local, test::heldSealing(gate)));
                box.useExchange(exchanges.back().get());
            }
        };
        makers.keepDelayMs = 0;
        windows = std::make_unique<WallWindows>(std::move(makers), *mainWall, *settings, *pace, nullptr, *session);
        session->resume();
    }

private Q_SLOTS:
    void initTestCase()
    {
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(windowQml, QUrl(QStringLiteral("file:///window.qml")));
        QVERIFY2(component->isReady(), qPrintable(component->errorString()));
    }
    void init()
    {
        made = 0;
        failFrom = -1;
        addBoxes.clear();
        editBoxes.clear();
        ownFileBoxes.clear();
        serverFileBoxes.clear();
    }
    void cleanup()
    {
        windows.reset();
        exchanges.clear();
        gate.reset();
        lock.reset();
        pace.reset();
        session.reset();
        mainView.reset();
        mainWall.reset();
        local.reset();
        settings.reset();
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
    }

    void opensTheSavedNumber_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("opened");
        QTest::newRow("none saved") << 0 << 1;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("twelve") << 12 << 8;
    }
    void opensTheSavedNumber()
    {
        QFETCH(int, saved);
        QFETCH(int, opened);
        start(QList<WallWindow>(saved, placed(10, 10)));
        QVERIFY(windows->openSaved());
        QCOMPARE(windows->count(), opened);
        QVERIFY(!mainWall->unseen() || windows->wallAt(0)->unseen());
        // Each window has a session of its own, on this PC's wall.
        QVERIFY(windows->sessionAt(0) != session.get());
        QVERIFY(windows->sessionAt(0)->showsThisPc());
        QCOMPARE(windows->windowAt(0)->property("session").value<QObject*>(), &windows->sessionAt(0)->view());
        QCOMPARE(windows->sessionAt(opened - 1)->view().stage(), QStringLiteral("wall"));
        QVERIFY(windows->sessionAt(opened - 1)->view().ownWall());
    }

    void opensNoNinthWindow()
    {
        start({});
        QVERIFY(windows->openSaved());
        QQuickWindow* first = windows->windowAt(0);
        for (int i = 1; i < 8; ++i)
            QMetaObject::invokeMethod(windows->windowAt(i - 1), "windowAsked");
        QCOMPARE(windows->count(), 8);
        QVERIFY(!windows->makeWindow(nullptr));
        QMetaObject::invokeMethod(first, "windowAsked");
        QCOMPARE(windows->count(), 8);
        ui::ActionsView* asked = windows->actionsOf(0);
        QCOMPARE(asked->notices()->rowCount(), 1);
        QCOMPARE(noticeText(*asked, 0), QStringLiteral("Zorv opens no more than 8 windows."));
        QCOMPARE(windows->actionsOf(1)->notices()->rowCount(), 0);
    }

    // The engine makes an asynchronous Loader's item between the frames of a wall window: after
    // the call that asks for it, never in it; with the window that paced it gone, the next
    // window made paces it.
    void loadersMakeTheirItemsBetweenFrames()
    {
        QQmlComponent maker(&engine);
        maker.setData("import QtQuick\nLoader { asynchronous: true; active: false; sourceComponent: Item {} }",
                      QUrl(QStringLiteral("file:///later.qml")));
        QVERIFY2(maker.isReady(), qPrintable(maker.errorString()));
        start({placed(10, 10), placed(600, 10)});
        QVERIFY(windows->openSaved());
        QPointer<QQuickWindow> first = windows->windowAt(0);
        QVERIFY(engine.incubationController() != nullptr);
        QCOMPARE(engine.incubationController(), first->incubationController());
        const auto madeLater = [&maker] {
            std::unique_ptr<QObject> loader(maker.create());
            loader->setProperty("active", true);
            if (loader->property("item").value<QObject*>() != nullptr)
                return false;
            return QTest::qWaitFor([&loader] { return loader->property("item").value<QObject*>() != nullptr; });
        };
        QVERIFY(madeLater());

        first->close();
        QTRY_COMPARE(windows->count(), 1);
        QVERIFY(!first);
        QVERIFY(windows->makeWindow(nullptr));
        QCOMPARE(engine.incubationController(), windows->windowAt(1)->incubationController());
        QVERIFY(madeLater());
    }

    void placesAWindowAfterTheOneThatAsked()
    {
        start({placed(100, 120)});
        QVERIFY(windows->openSaved());
        QQuickWindow* first = windows->windowAt(0);
        first->setGeometry(100, 120, 400, 300);
        QVERIFY(windows->makeWindow(first));
        QCOMPARE(windows->windowAt(1)->geometry().topLeft(), QPoint(132, 152));
        // The new window starts on the source of the one that asked.
        QCOMPARE(settings->values().windows.value(1).source, QStringLiteral("pc"));
    }

    void closingFollowsTheRule()
    {
        start({placed(10, 10), placed(600, 10)});
        QVERIFY(windows->openSaved());
        QCOMPARE(windows->count(), 2);
        QPointer<QQuickWindow> first = windows->windowAt(0);
        QQuickWindow* second = windows->windowAt(1);

        // A picture being saved holds the window; once quitting, nothing does.
        first->setProperty("screenshotHoldsWindow", true);
        first->close();
        QCoreApplication::processEvents();
        QCOMPARE(windows->count(), 2);
        QVERIFY(first->isVisible());

        first->setProperty("screenshotHoldsWindow", false);
        first->close();
        QTRY_COMPARE(windows->count(), 1);
        QVERIFY(!first);
        QCOMPARE(windows->windowAt(0), second);
        QCOMPARE(settings->values().windows.size(), 1);
        QCOMPARE(settings->values().windows.first().place->x, 600);

        // The last window is only hidden.
        second->close();
        QCoreApplication::processEvents();
        QCOMPARE(windows->count(), 1);
        QVERIFY(!second->isVisible());
        // The program's own wall counts as unseen exactly while every window's wall is.
        QVERIFY(!mainWall->unseen());
        windows->wallAt(0)->setUnseen(true);
        QVERIFY(mainWall->unseen());
    }

    void opensAWorkspace()
    {
        start({placed(10, 10)});
        QVERIFY(windows->openSaved());
        QVERIFY(!windows->askToOpenLayout({}));
        QVERIFY(!windows->askToOpenLayout(QList<WallWindow>(9, placed(0, 0))));

        QVERIFY(windows->askToOpenLayout({placed(20, 20), placed(500, 20), placed(20, 400)}));
        QCOMPARE(windows->count(), 1); // opened after the caller returned
        QTRY_COMPARE(windows->count(), 3);
        QCOMPARE(settings->values().windows.size(), 3);
        QCOMPARE(windows->windowAt(1)->geometry().topLeft(), QPoint(500, 20));

        QVERIFY(windows->askToOpenLayout({placed(40, 40)}));
        QTRY_COMPARE(windows->count(), 1);
        QCOMPARE(settings->values().windows.size(), 1);
        QCOMPARE(windows->workspacesView().problem(), QString());
    }

    // A workspace opened over the windows leaves nothing of their file boxes behind, neither
    // of this PC's wall nor of a server's.
    void aWorkspaceLetsTheFileBoxesGo()
    {
        start({placed(10, 10)});
        QVERIFY(windows->openSaved());
        ui::FilesView* files = serverFileBoxes.first();
        files->readFile(QString());
        QCOMPARE(files->problemText(), QStringLiteral("Choose a file first."));
        QSignalSpy ownClosed(ownFileBoxes.first(), &ui::OwnFilesView::closeAsked);
        QVERIFY(windows->askToOpenLayout({placed(40, 40)}));
        QTRY_COMPARE(ownClosed.count(), 1);
        QCOMPARE(files->problemText(), QString());
    }

    void takesBackAWorkspaceThatCannotOpen()
    {
        start({placed(10, 10)});
        QVERIFY(windows->openSaved());
        failFrom = 3; // the third window of the workspace cannot be made
        QSignalSpy problems(&windows->workspacesView(), &ui::WorkspacesView::problemReported);
        QVERIFY(windows->askToOpenLayout({placed(20, 20), placed(500, 20), placed(20, 400), placed(500, 400)}));
        QTRY_COMPARE(problems.count(), 1);
        QCOMPARE(problems.first().first().toString(),
                 QStringLiteral("Zorv could not create every window. Your previous workspace is still open."));
        QCOMPARE(windows->count(), 1);
        QCOMPARE(settings->values().windows.size(), 1);
        QCOMPARE(settings->values().windows.first().place->x, 10);
        // The problem is told in the window the user is in.
        QCOMPARE(windows->actionsOf(0)->notices()->rowCount(), 1);
    }

    // A window's boxes are its own: served as the window is made, work while one waits for
    // its answer (no close, workspace or update cuts it short), closed once it is out of sight.
    void theBoxesAreTheWindowsOwn()
    {
        start({placed(10, 10), placed(600, 10)});
        QVERIFY(windows->openSaved());
        QCOMPARE(addBoxes.size(), 2);
        QCOMPARE(editBoxes.size(), 2);
        QQuickWindow* first = windows->windowAt(0);
        QCOMPARE(first->property("adding").value<QObject*>(), addBoxes.first());
        QCOMPARE(first->property("editing").value<QObject*>(), editBoxes.first());

        addBoxes.first()->beginAsking();
        QCOMPARE(windows->whatStopsInstalling(), QStringLiteral("Finish active control, actions and file operations "
                                                                "in all Zorv windows before installing."));
        QVERIFY(!windows->askToOpenLayout({placed(20, 20)}));
        first->close();
        QCoreApplication::processEvents();
        QCOMPARE(windows->count(), 2);
        QVERIFY(first->isVisible());
        addBoxes.first()->gaveUp();
        QCOMPARE(windows->whatStopsInstalling(), QString());

        QSignalSpy addClosed(addBoxes.last(), &ui::AddKvmView::closeAsked);
        QSignalSpy editClosed(editBoxes.last(), &ui::EditKvmView::closeAsked);
        windows->windowAt(1)->hide();
        QCOMPARE(addClosed.count(), 1);
        QCOMPARE(editClosed.count(), 1);
    }

    // A file of the wall under way in a window (a sealed one waiting for the app lock's
    // approval, or being made by the worker, held at its key making) holds the window: its close
    // is refused and it says why, and neither a workspace nor an update may cut the work short;
    // once the work is let go or done, it closes.
    void fileWorkHoldsItsWindow_data()
    {
        QTest::addColumn<bool>("making");
        QTest::newRow("waiting for the app password") << false;
        QTest::newRow("the worker making the file") << true;
    }
    void fileWorkHoldsItsWindow()
    {
        QFETCH(bool, making);
        lock = std::make_unique<lockrig::OpenLock>();
        if (making)
            gate = std::make_shared<test::KeyGate>();
        start({placed(10, 10), placed(600, 10)});
        QVERIFY(windows->openSaved());
        QCOMPARE(ownFileBoxes.size(), 2);
        QQuickWindow* first = windows->windowAt(0);
        ownFileBoxes.first()->makeSelectedFile(QStringLiteral("a long passphrase"), true, true, true);
        QVERIFY(ownFileBoxes.first()->isBusy());
        if (making) {
            lock->lock->submit(lockrig::goodPassword, QString(), QString());
            QVERIFY(QTest::qWaitFor([&] { return gate->reached.load(); }, 20000));
            QVERIFY(ownFileBoxes.first()->isMaking());
        }

        QCOMPARE(windows->whatStopsInstalling(), QStringLiteral("Finish active control, actions and file operations "
                                                                "in all Zorv windows before installing."));
        QVERIFY(!windows->askToOpenLayout({placed(20, 20)}));
        const int told = windows->actionsOf(0)->notices()->rowCount();
        first->close();
        QCoreApplication::processEvents();
        QCOMPARE(windows->count(), 2);
        QVERIFY(first->isVisible());
        ui::Notices* notices = windows->actionsOf(0)->notices();
        QCOMPARE(notices->rowCount(), told + 1);
        QCOMPARE(notices->data(notices->index(told), ui::Notices::TextRole).toString(),
                 QStringLiteral("A file of a wall is being worked on in this window, and closing it would cut that "
                                "off. Let it finish, or cancel it, then close the window."));

        if (making) {
            QVERIFY(ownFileBoxes.first()->isMaking());
            gate->opened.store(true);
            QTRY_VERIFY_WITH_TIMEOUT(ownFileBoxes.first()->isMade(), 20000);
        } else {
            lock->lock->cancel();
        }
        QVERIFY(!ownFileBoxes.first()->isBusy());
        QCOMPARE(windows->whatStopsInstalling(), QString());
        first->close();
        QTRY_COMPARE(windows->count(), 1);
    }

    // A media change of a window's box holds off an update until its answer comes, also once
    // the box is closed.
    void aMediaChangeUnderWayHoldsOffAnUpdate()
    {
        start({});
        QVERIFY(windows->openSaved());
        test::ScriptedPlace place;
        ui::MediaView* media = windows->actionsOf(0)->media();
        media->open(place, QStringLiteral("kvm1"), QStringLiteral("Desk"), QStringLiteral("pc/kvm1"), nullptr,
                    QStringLiteral("pc/kvm1"));
        core::MediaList list;
        list.images = {core::MediaImage{QStringLiteral("a.iso"), QStringLiteral("a.iso"), {}, 650000000, false, {}}};
        list.offers.drives = {QStringLiteral("cd")};
        list.offers.where = QStringLiteral("device");
        list.mounted = core::MountedMedia{QStringLiteral("cd"), QStringLiteral("a.iso"), QStringLiteral("a.iso"), {},
                                          true, true, {}, {}, {}};
        list.identity = place.identity;
        place.list(list);
        media->unmount();
        media->answer(true);
        QCOMPARE(place.changes.size(), 1);
        media->close();
        QCOMPARE(windows->whatStopsInstalling(), QStringLiteral("Virtual media are being uploaded or changed in a Zorv "
                                                                "window. Let that finish before installing."));
        place.change(core::MediaDone{});
        QCOMPARE(windows->whatStopsInstalling(), QString());
    }

    void nothingStopsInstallingWhenIdle()
    {
        start({});
        QVERIFY(windows->openSaved());
        QCOMPARE(windows->whatStopsInstalling(), QString());
        windows->windowAt(0)->setProperty("unsavedEdit", QStringLiteral("Edit KVM"));
        QCOMPARE(windows->whatStopsInstalling(),
                 QStringLiteral("\"Edit KVM\" has changes that are not saved. Save them or close it before installing."));
    }

    void updatesAreToldInEveryWindowAndOnTheDesktop()
    {
        zorv::test::trustTestRoot();
        zorv::test::UpdateFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        zorv::test::FeedSigner signer;
        const QByteArray package = zorv::test::packageBytes();
        QVERIFY(fake.publish(zorv::test::setupFeedName,
                             signer.document(zorv::test::releasePayload(
                                 u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package))));
        zorv::test::UpdateRig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        start(QList<WallWindow>(3, placed(10, 10)));
        QVERIFY(windows->openSaved());
        ShownTray tray;
        // No offer yet: nothing is told.
        ui::tellUpdateAvailable(*rig.updates, tray, *windows);
        QVERIFY(tray.shownTexts.isEmpty());
        QObject::connect(rig.updates.get(), &core::Updates::available, windows.get(),
                         [&] { ui::tellUpdateAvailable(*rig.updates, tray, *windows); });
        rig.updates->check();
        zorv::test::waitFor(*rig.updates, core::Updates::State::offered);
        const QString sentence = u"Zorv 0.3.0 is available. Open Settings > Updates to review it."_qs;
        QCOMPARE(tray.shownTexts, QStringList{sentence});
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(windows->actionsOf(index)->notices()->rowCount(), 1);
            QCOMPARE(noticeText(*windows->actionsOf(index), 0), sentence);
        }

        // What came of an install waits for the first window to be seen.
        QDir().mkpath(rig.settingsFolder() + u"/updates"_qs);
        QFile record(core::Updates::handOverPath(rig.settingsFolder()));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(R"({"schema":1,"from":"0.1.0","to":"0.2.0","process":7,"created":"1","temp":"","machine":"x64"})");
        record.close();
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        ui::Notices& first = *windows->actionsOf(0)->notices();
        first.setSeen(false);
        ui::tellAfterSetup(*windows, *rig.updates);
        const auto waiting = first.takeWaiting();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().second, u"Updated to Zorv 0.2.0."_qs);
        QCOMPARE(waiting.first().first, ui::Notices::Ok);
        QCOMPARE(windows->actionsOf(1)->notices()->rowCount(), 1);
    }
};

QTEST_MAIN(TestWindowsOfTheWall)
#include "tst_windows_of_the_wall.moc"
