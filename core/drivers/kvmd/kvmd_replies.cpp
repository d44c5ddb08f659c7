#include "core/drivers/kvmd/kvmd_replies.h"

#include "core/actions/kvmd_action_request.h"
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/rules/token_shape.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QLatin1String>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QUrlQuery>

namespace zorv::core {

namespace {

constexpr qsizetype answerLimit = 2097152;

// One preview of the snapshot request.
struct Preview {
    const char* word;
    int width;
    int height;
    int quality;
};

constexpr Preview previews[] = {
    {"480", 480, 270, 86},
    {"640", 640, 360, 88},
    {"960", 960, 540, 90},
};

std::optional<QJsonObject> resultOf(const QByteArray& body)
{
    if (body.size() > answerLimit)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue result = document.object().value(QLatin1String("result"));
    if (!document.isObject() || !result.isObject())
        return std::nullopt;
    return result.toObject();
}

} // namespace

base::Result<QJsonObject> kvmdAnswerResult(const QByteArray& body)
{
    if (body.size() > answerLimit)
        return base::Error("bad_response", "The device sent far more data than this program accepts");
    if (std::optional<QJsonObject> result = resultOf(body))
        return *result;
    return base::Error("bad_response", "The device returned unexpected data");
}

QString kvmdErrorWords(const QByteArray& body)
{
    if (const std::optional<QJsonObject> result = resultOf(body)) {
        for (const char* member : {"error_msg", "error"}) {
            const QString words = jsonShortText(result->value(QLatin1String(member)), 200);
            if (!words.isEmpty())
                return words;
        }
    }
    return {};
}

base::Error kvmdRefusal(int status, const QByteArray& body)
{
    const QString words = kvmdErrorWords(body);
    return base::Error(QStringLiteral("action_failed"),
                       words.isEmpty() ? QStringLiteral("The device refused (HTTP %1)").arg(status) : words);
}

std::optional<base::Error> kvmdSaidNotDone(int status, const QByteArray& body)
{
    const bool refused = (status >= 400 && status <= 499) || (status == 200 && kvmdSaysNotDone(body))
        || (status >= 500 && status <= 599 && !kvmdErrorWords(body).isEmpty());
    if (!refused)
        return std::nullopt;
    return kvmdRefusal(status, body);
}

QByteArray tokenOf(const QByteArray& body, const QList<QNetworkCookie>& cookies)
{
    if (body.size() <= answerLimit) {
        const QJsonValue token = jsonAt(QJsonDocument::fromJson(body).object(),
                                        {QLatin1String("result"), QLatin1String("token")});
        if (jsonTruthy(token)) {
            const QByteArray text = token.isString() ? token.toString().toUtf8() : QByteArray();
            return isTokenShaped(text) ? text : QByteArray();
        }
    }
    QByteArray found;
    int named = 0;
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() == "auth_token") {
            ++named;
            found = cookie.value();
        }
    }
    return named == 1 && isTokenShaped(found) ? found : QByteArray();
}

bool kvmdSignInOff(const QByteArray& body, const QList<QNetworkCookie>& cookies)
{
    if (body.size() > answerLimit)
        return false;
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() == "auth_token")
            return false;
    }
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const QJsonValue result = answer.value(QLatin1String("result"));
    return answer.value(QLatin1String("ok")) == QJsonValue(true) && result.isObject()
        && !jsonTruthy(result.toObject().value(QLatin1String("token")));
}

bool kvmdUserNameForm(const QString& user)
{
    static const QRegularExpression rule(QStringLiteral("\\A[a-z_]([a-z0-9@._-]*[a-z0-9_-])?\\z"));
    return user.size() <= 128 && rule.match(user.trimmed()).hasMatch();
}

QByteArray kvmdSessionCookie(const QByteArray& token)
{
    return token.isEmpty() ? QByteArray() : "auth_token=" + token;
}

QString kvmdHostname(const QJsonObject& result)
{
    return jsonShortText(result.value(QLatin1String("hostname")), 80);
}

QString kvmdPreviewSize(int width, std::optional<int> sourceWidth)
{
    for (const Preview& preview : previews) {
        if (preview.width < width)
            continue;
        if (sourceWidth && preview.width >= *sourceWidth)
            return QStringLiteral("full");
        return QLatin1String(preview.word);
    }
    return QStringLiteral("full");
}

QUrlQuery kvmdSnapshotQuery(const QString& word)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("allow_offline"), QStringLiteral("1"));
    for (const Preview& preview : previews) {
        if (word != QLatin1String(preview.word))
            continue;
        query.addQueryItem(QStringLiteral("preview"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("preview_max_width"), QString::number(preview.width));
        query.addQueryItem(QStringLiteral("preview_max_height"), QString::number(preview.height));
        query.addQueryItem(QStringLiteral("preview_quality"), QString::number(preview.quality));
    }
    return query;
}

QByteArray kvmdEventLineQuery(const char* stream, const QByteArray& token, bool tokenInQuery)
{
    QByteArray query = QByteArrayLiteral("stream=") + stream;
    if (tokenInQuery)
        query += "&auth_token=" + QByteArray(token).replace('+', "%2B");
    return query;
}

QByteArray kvmdEventLineTarget(const char* stream, const QByteArray& token, bool tokenInQuery)
{
    return "/api/ws?" + kvmdEventLineQuery(stream, token, tokenInQuery);
}

} // namespace zorv::core
