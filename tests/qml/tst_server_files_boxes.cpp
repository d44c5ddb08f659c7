// test-needs: display
// test-links: x11
// The boxes in which a managed Zorv server writes its wall to a file and takes one in, under Qt
// Quick Test: the QML files under serverfiles/ drive them over the real server files view,
// served by a session signed in to the fake Zorv server with an open app lock. The window's file
// dialogs answer paths in a folder of the test's own.
#include "support/quick_setup.h"

#include "ui/actions/actions_view.h"
#include "ui/notices.h"
#include "ui/support/files_on_the_fake.h"
#include "ui/support/sealed_wall_file.h"

#include <QtQuickTest/quicktest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace zorv;

// What the QML tests reach as `rig`: the view, the window's actions view, the dialogs, the app
// lock's approval and the fake's next answers.
class ServerFilesRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::FilesView* files READ filesView CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actionsView CONSTANT)
public:
    ServerFilesRig()
    {
        served.view.setFileDoor(ui::FileDoor{[this](const QString&) -> base::Result<QString> { return path; },
                                      [this]() -> base::Result<QString> { return path; }});
    }

    ui::FilesView* filesView() { return &served.view; }
    ui::ActionsView* actionsView() { return &actions; }

    // Signed in at the fake, once for the whole test; the view idle.
    Q_INVOKABLE bool fresh()
    {
        served.view.reset();
        if (served.opened.session)
            return served.opened.view->stage() == QLatin1String("wall");
        return served.start();
    }
    // The dialogs answer this file of the test's folder (or nothing, for an empty name).
    Q_INVOKABLE void answer(const QString& name) { path = name.isEmpty() ? QString() : folder.filePath(name); }
    Q_INVOKABLE bool isSealedFile(const QString& name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) && core::isSealedFile(file.readAll());
    }
    // What the app lock asks for ("export" before a sealed export), and its password given.
    Q_INVOKABLE QString lockAsks() const { return served.lock.lock->mode(); }
    Q_INVOKABLE void approve() { served.lock.lock->submit(lockrig::goodPassword, QString(), QString()); }
    // A sealed file of a wall as this PC writes it: a KVM with its password and a saved action
    // that types a text on two lines.
    Q_INVOKABLE bool writeOwnFile(const QString& name, const QString& passphrase)
    {
        const QByteArray bytes =
            test::sealedWallFile(QStringLiteral("Rack nine"), QStringLiteral("https://127.0.0.69"), QStringLiteral("nine"),
                                 QStringLiteral("Sign in"), QStringLiteral("admin\nnine"), passphrase);
        QFile file(folder.filePath(name));
        return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    Q_INVOKABLE bool writeFile(const QString& name, const QString& text)
    {
        QFile file(folder.filePath(name));
        const QByteArray bytes = text.toUtf8();
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // The fake answers the next read with this reading.
    Q_INVOKABLE void nextReading(const QVariantMap& reading)
    {
        served.fake.tell(QStringLiteral("/fake/files"), {{"answer", QJsonObject::fromVariantMap(reading)}});
    }
    // The fake answers the next taking only after this long.
    Q_INVOKABLE void slowTakings(int ms)
    {
        served.fake.plan(QStringLiteral("/api/v1/import"), {{"delay_ms", ms}}, 1);
    }
    Q_INVOKABLE QString lastNotice()
    {
        ui::Notices* notices = actions.notices();
        const int rows = notices->rowCount();
        return rows > 0 ? notices->data(notices->index(rows - 1), ui::Notices::TextRole).toString() : QString();
    }

private:
    QTemporaryDir folder;
    ui::ActionsView actions{nullptr, 100};
    test::FilesOnTheFake served;
    QString path;
};

class ServerFilesSetup : public QuickSetup {
public:
    ServerFilesSetup()
        : QuickSetup([] { return std::make_unique<ServerFilesRig>(); })
    {
    }
};

QUICK_TEST_MAIN_WITH_SETUP(server_files_boxes, ServerFilesSetup)

#include "tst_server_files_boxes.moc"
