#include "core/wall/kvm_probe_answers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace zorv::core::probe {

namespace {

constexpr qint64 kvmdAnswerLimit = 2 * 1024 * 1024;

std::optional<QJsonObject> jsonObjectOf(const QByteArray& body, qint64 limit)
{
    if (body.size() > limit)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool isKvmdAnswer(const QByteArray& body)
{
    const std::optional<QJsonObject> object = jsonObjectOf(body, kvmdAnswerLimit);
    return object && object->contains(QLatin1String("ok")) && object->value(QLatin1String("result")).isObject();
}

bool speaksAs(Question question, int status, const QByteArray& body)
{
    switch (question) {
    case kvmd:
        return (status == 200 || status == 401 || status == 403) && isKvmdAnswer(body);
    case jetKvm: {
        const std::optional<QJsonObject> object = jsonObjectOf(body, bodyLimit);
        return status == 200 && object && object->contains(QLatin1String("isSetup"));
    }
    default: {
        const std::optional<QJsonObject> object = jsonObjectOf(body, bodyLimit);
        return status == 200 && object && object->contains(QLatin1String("RedfishVersion"));
    }
    }
}

bool isGateway(int status) { return status >= 502 && status <= 504; }

bool isVncGreeting(const QByteArray& first)
{
    if (first.size() != greetingSize || !first.startsWith("RFB ") || first.at(7) != '.' || first.at(11) != '\n')
        return false;
    for (const int at : {4, 5, 6, 8, 9, 10}) {
        if (first.at(at) < '0' || first.at(at) > '9')
            return false;
    }
    return true;
}

} // namespace zorv::core::probe
