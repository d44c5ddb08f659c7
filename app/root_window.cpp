#include "app/root_window.h"

#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_view.h"
#include "ui/windows/workspaces_view.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>

namespace zorv::ui {

namespace {

class AsksNobody : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest&, QIODevice* data) override
    {
        return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl()), data);
    }
};

} // namespace

QNetworkAccessManager* NoNetwork::create(QObject* parent) { return new AsksNobody(parent); }

NoNetwork& NoNetwork::shared()
{
    static NoNetwork factory;
    return factory;
}

std::unique_ptr<QQmlComponent> rootComponent(QQmlEngine& engine)
{
    engine.setNetworkAccessManagerFactory(&NoNetwork::shared());
    // The module's files in its folders import it by name: its resources' prefix is where
    // the engine finds it.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return std::make_unique<QQmlComponent>(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Main.qml")),
                                           QQmlComponent::PreferSynchronous);
}

WindowFactory::WindowFactory(QQmlComponent& root) : root(root) {}

std::unique_ptr<QQuickWindow> WindowFactory::make(const WindowFaces& faces) const
{
    if (!root.isReady()) {
        if (root.isError())
            qWarning("Zorv: the window could not be made: %s", qUtf8Printable(root.errorString()));
        return nullptr;
    }
    QVariantMap properties;
    const QList<QPair<QString, QObject*>> given{{QStringLiteral("session"), faces.session},
                                                {QStringLiteral("workspaces"), faces.workspaces},
                                                {QStringLiteral("wall"), faces.wall},
                                                {QStringLiteral("actions"), faces.actions},
                                                {QStringLiteral("control"), faces.control},
                                                {QStringLiteral("about"), faces.about},
                                                {QStringLiteral("look"), faces.look},
                                                {QStringLiteral("settings"), faces.settings},
                                                {QStringLiteral("adding"), faces.adding},
                                                {QStringLiteral("editing"), faces.editing},
                                                {QStringLiteral("kvms"), faces.kvms},
                                                {QStringLiteral("ownFiles"), faces.ownFiles},
                                                {QStringLiteral("files"), faces.files}};
    for (const auto& [name, object] : given)
        if (object)
            properties.insert(name, QVariant::fromValue(object));
    std::unique_ptr<QObject> made(root.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    if (window == nullptr)
        return nullptr;
    made.release();
    return std::unique_ptr<QQuickWindow>(window);
}

} // namespace zorv::ui
