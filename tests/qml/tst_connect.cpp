// test-needs: keyring display
// The sign-in screen under Qt Quick Test, over a real server source at the fake Zorv server
// (HTTPS with a made certificate, or plain HTTP), with the system's secret store and a real
// settings file. The screen's `session` is the source's standing as the window's session view
// shows it, its requests passed on to the source unchanged.
#include "core/net/tls_checks.h"
#include "core/secrets/secret_store.h"
#include "core/server/zorv_fake.h"
#include "core/store/settings.h"
#include "ui/wall/server_source.h"

#include <QtQuickTest/quicktest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

void qml_register_types_Zorv();

using namespace zorv;

// The session view's face of one server source.
class SessionFace : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString suggested READ suggested NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificate NOTIFY changed)
    Q_PROPERTY(QString certificateBefore READ certificateBefore NOTIFY changed)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(bool asksName READ asksName NOTIFY changed)
    Q_PROPERTY(bool asksCode READ asksCode NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool tryingAgain READ tryingAgain NOTIFY changed)
public:
    void follow(ui::ServerSource* source)
    {
        if (followed)
            QObject::disconnect(followed, nullptr, this, nullptr);
        followed = source;
        connect(source, &ui::ServerSource::changed, this, &SessionFace::take);
        take();
    }
    QString stage() const { return shown.stage; }
    bool busy() const { return shown.busy; }
    QString problem() const { return shown.problem; }
    QString address() const { return shown.address; }
    QString suggested() const { return shown.suggested; }
    QString certificate() const { return shown.certificate; }
    QString certificateBefore() const { return shown.certificateBefore; }
    bool encrypted() const { return shown.encrypted; }
    bool asksName() const { return shown.asksName; }
    bool asksCode() const { return shown.asksCode; }
    bool locked() const { return shown.locked; }
    bool tryingAgain() const { return shown.tryingAgain; }

    Q_INVOKABLE void connectTo(const QString& typed)
    {
        asked << u"connect " + typed;
        followed->connectTo(typed);
    }
    Q_INVOKABLE void signIn(const QString& name, QString password, QString code, bool keep)
    {
        asked << QStringLiteral("signIn %1 %2 %3").arg(name, code, keep ? "keep" : "once");
        followed->signIn(name, base::WipedText(password), base::WipedText(code), keep);
    }
    Q_INVOKABLE void trustCertificate()
    {
        asked << QStringLiteral("trust");
        followed->trustCertificate();
    }
    Q_INVOKABLE void anotherServer()
    {
        asked << QStringLiteral("anotherServer");
        followed->disconnectFromServer();
    }
    Q_INVOKABLE void goToOwnWall() { asked << QStringLiteral("ownWall"); }
    Q_INVOKABLE void stopTrying()
    {
        asked << QStringLiteral("stopTrying");
        followed->stopTrying();
    }

    QStringList asked;

Q_SIGNALS:
    void changed();

private:
    void take()
    {
        const ui::ServerSource::Standing now = followed->standing();
        if (now == shown)
            return;
        shown = now;
        Q_EMIT changed();
    }

    ui::ServerSource* followed = nullptr;
    ui::ServerSource::Standing shown;
};

// The fake server, the source and its session face as the QML tests reach them.
class ConnectRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* session READ session CONSTANT)
public:
    ConnectRig() : store(core::windowsSecrets(QStringLiteral("ZORV Devozid"))) { fresh({}); }
    QObject* session() { return &face; }

    // A new source over empty settings (but the server used last) and an empty store.
    Q_INVOKABLE void fresh(const QString& lastServer)
    {
        face.asked.clear();
        source.reset();
        if (const auto names = store->names())
            for (const QString& name : *names)
                (void)store->erase(name);
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        core::SettingsValues values = settings->values();
        values.server = lastServer;
        (void)settings->save(values);
        source = std::make_unique<ui::ServerSource>(QStringLiteral("server"), *settings, *store, 4000);
        face.follow(source.get());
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
    Q_INVOKABLE QStringList asked() const { return face.asked; }
    Q_INVOKABLE QString state() const { return QString::number(int(source->state())); }
    Q_INVOKABLE bool keptSession() { return !store->find(u"session at " + source->client().address().toString()).isEmpty(); }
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
    std::unique_ptr<ui::ServerSource> source;
    std::unique_ptr<test::ZorvFake> fake;
    SessionFace face;
};

class ConnectSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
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
