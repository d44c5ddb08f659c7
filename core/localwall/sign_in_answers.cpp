#include "core/localwall/sign_in_answers.h"

#include "core/json/json_value.h"
#include "core/rules/names.h"

#include <QUrl>

namespace zorv::core {

namespace {

const QString root = QStringLiteral("/redfish/v1/");

std::optional<json::Value> objectOf(QByteArrayView body)
{
    base::Result<json::Value> read = json::read(body);
    if (!read || read->kind != json::Kind::Object)
        return std::nullopt;
    return std::move(read).value();
}

// A text member of at most 256 characters, trimmed; empty otherwise.
QString textOf(const json::Value& object, QStringView key)
{
    const json::Value* found = object.find(key);
    if (!found || found->kind != json::Kind::String || found->text.size() > 256)
        return {};
    return found->text.trimmed();
}

// The "@odata.id" of a link ("Systems": {"@odata.id": ...}) under the service root.
std::optional<QString> linkOf(const json::Value* link)
{
    if (!link || link->kind != json::Kind::Object)
        return std::nullopt;
    const json::Value* id = link->find(u"@odata.id");
    if (!id || id->kind != json::Kind::String)
        return std::nullopt;
    return redfishPathUnderRoot(id->text);
}

} // namespace

std::optional<QString> redfishPathUnderRoot(const QString& text)
{
    if (text.size() > 512)
        return std::nullopt;
    const QUrl url(text);
    const QString path = url.path(QUrl::FullyEncoded);
    if (!url.isValid() || !path.startsWith(root) || path.contains(u"/.") || path.contains(u"//"))
        return std::nullopt;
    return path;
}

std::optional<RedfishRoot> readRedfishRoot(QByteArrayView body)
{
    const std::optional<json::Value> service = objectOf(body);
    if (!service || !service->find(u"RedfishVersion"))
        return std::nullopt;
    const json::Value* links = service->find(u"Links");
    RedfishRoot read;
    read.sessions = linkOf(links ? links->find(u"Sessions") : nullptr)
                        .value_or(root + QStringLiteral("SessionService/Sessions"));
    read.systems = linkOf(service->find(u"Systems")).value_or(root + QStringLiteral("Systems"));
    read.managers = linkOf(service->find(u"Managers")).value_or(root + QStringLiteral("Managers"));
    return read;
}

QStringList readRedfishMembers(QByteArrayView body)
{
    QStringList paths;
    const std::optional<json::Value> collection = objectOf(body);
    const json::Value* members = collection ? collection->find(u"Members") : nullptr;
    if (!members || members->kind != json::Kind::Array)
        return paths;
    for (const json::Value& member : members->items) {
        if (const std::optional<QString> path = linkOf(&member))
            paths.append(*path);
    }
    return paths;
}

std::optional<RedfishSystem> readRedfishSystem(QByteArrayView body)
{
    const std::optional<json::Value> system = objectOf(body);
    if (!system)
        return std::nullopt;
    RedfishSystem read;
    read.model = textOf(*system, u"Model");
    read.name = textOf(*system, u"HostName");
    const QString number = QStringLiteral("redfish:") + textOf(*system, u"UUID").toLower().remove(u'-');
    if (isDeviceNumber(number))
        read.number = number;
    return read;
}

QString readRedfishFirmware(QByteArrayView body)
{
    const std::optional<json::Value> manager = objectOf(body);
    return manager ? textOf(*manager, u"FirmwareVersion") : QString();
}

} // namespace zorv::core
