// test-needs: keyring display
// The program's wall window over a server session whose settings name the fake Zorv server:
// the window opens on its sign-in screen, a wrong password is refused in the server's words,
// the right one brings the server's machines onto the wall as cards, and a certificate other
// than the one pinned is asked about with nothing sent and nothing pinned.
#include "app/root_window.h"
#include "core/net/tls_checks.h"
#include "core/secrets/secret_store.h"
#include "core/server/zorv_fake.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"
#include "ui/live/video_tile.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/about_model.h"
#include "ui/settings/look.h"
#include "ui/settings/settings_view.h"
#include "ui/wall/wall_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

QQuickItem* itemNamed(QQuickItem* under, const QString& name)
{
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The names on the wall's cards.
QStringList cardNames(QQuickItem* wall)
{
    QStringList names;
    const auto content = wall->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* grid : content->childItems())
        for (QQuickItem* item : grid->childItems())
            if (item->metaObject()->indexOfProperty("beingDragged") >= 0 && item->isVisible())
                names << item->property("name").toString();
    names.sort();
    return names;
}

} // namespace

class TestSignInWindow : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::SecretStore> secrets;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::AutoStart> autoStart;
    std::unique_ptr<ui::Look> look;
    std::unique_ptr<ui::SettingsView> settingsView;
    ui::AboutModel about;
    ui::ControlView control;
    ui::ActionsView actions;
    std::unique_ptr<ui::WallView> wall;
    std::unique_ptr<ui::SessionView> view;
    std::unique_ptr<ui::ServerSession> session;
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> root;
    std::unique_ptr<QQuickWindow> window;
    test::ZorvFake fake;
    QQuickItem* connectScreen = nullptr;

    // The program's objects over settings that name the fake, with the certificate pinned.
    void open(const QByteArray& pinned)
    {
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        core::SettingsValues values = settings->values();
        values.server = fake.address();
        values.certificates.insert(fake.authority(), pinned);
        QVERIFY(settings->save(values).ok());
        look = std::make_unique<ui::Look>(*settings, [](int) {});
        settingsView = std::make_unique<ui::SettingsView>(*autoStart, *settings);
        wall = std::make_unique<ui::WallView>(nullptr, 20000);
        view = std::make_unique<ui::SessionView>();
        session = std::make_unique<ui::ServerSession>(*view, *wall, *settings, secrets.get(), 4000);
        session->add(*wall, actions, nullptr);
        const ui::WindowFactory factory(*root);
        window = factory.make(
            {view.get(), nullptr, wall.get(), &actions, &control, &about, look.get(), settingsView.get()});
        QVERIFY(window);
        window->resize(1100, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        connectScreen = itemNamed(window->contentItem(), QStringLiteral("connect"));
        QVERIFY(connectScreen);
        session->resume();
    }
    QQuickItem* part(const QString& name) const { return itemNamed(connectScreen, name); }
    void type(const QString& text)
    {
        for (const QChar letter : text)
            QTest::keyClick(window.get(), letter.toLatin1());
        QTest::keyClick(window.get(), Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        qml_register_types_Zorv();
        ui::registerVideoTile();
        ui::registerRelativePointer();
        ui::registerSessionView();
        core::tlsReady();
        secrets = core::windowsSecrets(QStringLiteral("ZORV Devozid"));
        autoStart = core::makeAutoStart(QStringLiteral("/usr/bin/true"), QStringLiteral("Zorv Sign In"), QString());
        root = ui::rootComponent(engine);
        QVERIFY2(root->isReady(), qPrintable(root->errorString()));
        QVERIFY2(fake.start(QStringLiteral("self-plain")), qPrintable(fake.trouble()));
    }
    void cleanup()
    {
        window.reset();
        session.reset();
        view.reset();
        wall.reset();
        settingsView.reset();
        look.reset();
        settings.reset();
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        fake.clear();
    }

    void signsInAndShowsTheServersMachines()
    {
        open(test::ZorvFake::digestOf(QStringLiteral("self-plain")));
        QTRY_COMPARE_WITH_TIMEOUT(view->stage(), QStringLiteral("signIn"), 20000);
        QVERIFY(connectScreen->isVisible());
        QQuickItem* password = part(QStringLiteral("password"));
        QTRY_VERIFY(password->property("hasKeyboard").toBool());

        type(QStringLiteral("wrong"));
        const QString refused = QStringLiteral("That name or password is not right.");
        QTRY_COMPARE_WITH_TIMEOUT(view->problem(), refused, 20000);
        QQuickItem* problem = part(QStringLiteral("problem"));
        QCOMPARE(problem->property("text").toString(), refused);
        QVERIFY(problem->isVisible());
        QCOMPARE(view->stage(), QStringLiteral("signIn"));

        password->setProperty("text", QString());
        QTRY_VERIFY(password->property("hasKeyboard").toBool());
        type(QStringLiteral("test"));
        QTRY_COMPARE_WITH_TIMEOUT(view->stage(), QStringLiteral("wall"), 20000);
        QCOMPARE(view->account(), QStringLiteral("admin"));
        QVERIFY(view->manages());
        QTRY_VERIFY(!connectScreen->isVisible());
        QQuickItem* wallItem = itemNamed(window->contentItem(), QStringLiteral("wall"));
        QVERIFY(wallItem);
        QTRY_VERIFY(wallItem->isVisible());
        const QStringList expected{QStringLiteral("Machine 1"), QStringLiteral("Machine 2"), QStringLiteral("Machine 3")};
        QTRY_COMPARE_WITH_TIMEOUT(cardNames(wallItem), expected, 20000);
        // The password went to the server in the sign-in's body only, and is kept nowhere here.
        QCOMPARE(password->property("text").toString(), QString());
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/login")), 2);
    }

    void aChangedCertificateIsAskedAboutNotTaken()
    {
        const QByteArray before(32, '\x5a');
        open(before);
        QTRY_COMPARE_WITH_TIMEOUT(view->stage(), QStringLiteral("trust"), 20000);
        QVERIFY(connectScreen->isVisible());
        QVERIFY(part(QStringLiteral("certificateBefore"))->isVisible());
        QCOMPARE(view->certificateBefore(), QStringLiteral("5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:"
                                                           "5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A:5A"));
        // Enter says yes to nothing; the old pin stands and nothing reached the server.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(view->stage(), QStringLiteral("trust"));
        QCOMPARE(settings->values().certificates.value(fake.authority()), before);
        QCOMPARE(fake.seen(), QStringList());
        QVERIFY(!itemNamed(window->contentItem(), QStringLiteral("wall"))->isVisible());
    }
};

QTEST_MAIN(TestSignInWindow)

#include "tst_sign_in_window.moc"
