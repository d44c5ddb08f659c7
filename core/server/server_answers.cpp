#include "core/server/server_answers.h"

#include "core/json/json_value.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zorv::core {

base::Error badAnswer()
{
    return base::Error("bad_answer", "The server answered in a way this program does not understand.");
}

base::Result<QJsonObject> jsonAnswer(const QByteArray& body, qint64 limit)
{
    if (body.size() > limit)
        return base::Error("too_large", "The server's answer is larger than this program takes.");
    // Qt's parser takes some text that is not strict UTF-8; such an answer is no server's.
    if (!json::utf8Length(body))
        return badAnswer();
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(body, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return badAnswer();
    return document.object();
}

QString jsonText(const QJsonValue& value)
{
    return value.isString() ? value.toString().left(300) : QString();
}

bool isOwnRefusal(const QByteArray& body)
{
    const base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    return object.ok() && !jsonText(object->value(u"code")).isEmpty()
        && !jsonText(object->value(u"message")).isEmpty();
}

base::Error refusalError(int status, const QByteArray& body)
{
    if (isOwnRefusal(body)) {
        const QJsonObject object = *jsonAnswer(body, answerLimit);
        const QString code = jsonText(object.value(u"code"));
        return base::Error(code.contains(u':') ? QStringLiteral("refused") : code,
                           jsonText(object.value(u"message")));
    }
    return base::Error(QStringLiteral("refused"),
                       QStringLiteral("The server refused (%1) and did not say why.").arg(status));
}

QString fingerprintText(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

} // namespace zorv::core
