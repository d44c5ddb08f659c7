// test-needs: keyring display
// The sign-in screen under Qt Quick Test with the window's real session view, driven by a
// real server session and its server source at the fake Zorv server (HTTPS with a made
// certificate, or plain HTTP), with the system's secret store and a real settings file.
#include "core/net/tls_checks.h"
#include "core/secrets/secret_store.h"
#include "core/server/zorv_fake.h"
#include "core/store/settings.h"
#include "support/quick_setup.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_view.h"

#include <QtQuickTest/quicktest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

void qml_register_types_Zorv();

using namespace zorv;

// The fake server, the session and its view as the QML tests reach them; every request the
// screen makes of the view is written down as it goes out.
class ConnectRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* session READ sessionView CONSTANT)
public:
    ConnectRig() : store(core::windowsSecrets(QStringLiteral("ZORV Devozid")))
    {
        using ui::SessionView;
        connect(&view, &SessionView::connectAsked, this, [this](const QString& typed) { log << u"connect " + typed; });
        connect(&view, &SessionView::signInAsked, this,
                [this](const QString& name, const QString&, const QString& code, bool keep) {
                    log << QStringLiteral("signIn %1 %2 %3").arg(name, code, keep ? "keep" : "once");
                });
        connect(&view, &SessionView::trustAsked, this, [this] { log << QStringLiteral("trust"); });
        connect(&view, &SessionView::anotherServerAsked, this, [this] { log << QStringLiteral("anotherServer"); });
        connect(&view, &SessionView::ownWallAsked, this, [this] { log << QStringLiteral("ownWall"); });
        connect(&view, &SessionView::stopTryingAsked, this, [this] { log << QStringLiteral("stopTrying"); });
        fresh({});
    }
    ~ConnectRig() override { serverSession.reset(); }
    QObject* sessionView() { return &view; }

    // A new session over empty settings (but the server used last) and an empty store.
    Q_INVOKABLE void fresh(const QString& lastServer)
    {
        log.clear();
        serverSession.reset();
        if (const auto names = store->names())
            for (const QString& name : *names)
                (void)store->erase(name);
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        core::SettingsValues values = settings->values();
        values.server = lastServer;
        (void)settings->save(values);
        serverSession = std::make_unique<ui::ServerSession>(view, wall, *settings, store.get(), 4000);
    }
    // Starts a fake of its own: over HTTPS with a made certificate, or plain; with a code.
    Q_INVOKABLE bool start(bool https, const QString& code)
    {
        fake = std::make_unique<test::ZorvFake>();
        QStringList more;
        if (!code.isEmpty())
            more << QStringLiteral("--code") << code;
        return fake->start(https ? QStringLiteral("self-plain") : QString(), more);
    }
    Q_INVOKABLE QString address() const { return fake->address(); }
    Q_INVOKABLE QString authority() const { return fake->authority(); }
    Q_INVOKABLE QStringList seen() { return fake->seen(); }
    Q_INVOKABLE QStringList asked() const { return log; }
    Q_INVOKABLE QString state() const { return QString::number(int(serverSession->server().state())); }
    Q_INVOKABLE bool keptSession()
    {
        return !store->find(u"session at " + serverSession->server().client().address().toString()).isEmpty();
    }
    // The machines of the session's wall, by name.
    Q_INVOKABLE QStringList machines() const
    {
        QStringList names;
        for (const core::Machine& machine : serverSession->wall().machines())
            names << machine.name;
        return names;
    }
    // Pins another certificate for the fake's host and port, as if it had been known by it.
    Q_INVOKABLE void knownByAnother()
    {
        core::SettingsValues values = settings->values();
        values.certificates.insert(fake->authority(), QByteArray(32, '\x5a'));
        (void)settings->save(values);
    }

private:
    QTemporaryDir folder;
    std::unique_ptr<core::SecretStore> store;
    std::unique_ptr<core::Settings> settings;
    ui::WallView wall{nullptr, 20000};
    ui::SessionView view;
    std::unique_ptr<ui::ServerSession> serverSession;
    std::unique_ptr<test::ZorvFake> fake;
    QStringList log;
};

class ConnectSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        drawOnTheGuiThread();
        qml_register_types_Zorv();
        core::tlsReady();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        rig = std::make_unique<ConnectRig>();
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<ConnectRig> rig;
};

QUICK_TEST_MAIN_WITH_SETUP(connect, ConnectSetup)

#include "tst_connect.moc"
