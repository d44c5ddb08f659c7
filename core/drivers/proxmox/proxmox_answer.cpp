#include "core/drivers/proxmox/proxmox_answer.h"

#include "base/wipe.h"
#include "core/json/json_short_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace zorv::core::proxmox {

namespace {

constexpr int messageLimit = 1000;
constexpr int failureLimit = 160;
constexpr qsizetype shortestForm = 4;
constexpr qsizetype digitsInARow = 8;
const QLatin1String tokenShown("(the token)");

bool saysNoSuchGuest(const QString& message)
{
    static const QRegularExpression pattern(
        QStringLiteral("Configuration file '(?:[^'/]*/)*qemu-server/[0-9]+\\.conf' does not exist|hostname lookup|no "
                       "such (cluster )?node"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(message).hasMatch();
}

QString decodedOnce(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The hex digits of the text, lower case.
QString hexDigitsOf(QStringView text)
{
    QString digits;
    digits.reserve(text.size()); // never grows: no part of a secret is left in a freed block
    for (const QChar c : text) {
        const char16_t lower = c >= u'A' && c <= u'F' ? char16_t(c.unicode() | 0x20) : c.unicode();
        if ((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'f'))
            digits += QChar(lower);
    }
    return digits;
}

bool holdsTraces(const QString& message, QStringView tokenId, QStringView secret)
{
    const QString decoded = decodedOnce(decodedOnce(message)).toLower();
    if (tokenId.size() >= shortestForm && decoded.contains(tokenId.toString().toLower()))
        return true;
    QString secretDigits = hexDigitsOf(secret);
    bool held = false;
    if (secretDigits.size() >= digitsInARow) {
        const QString messageDigits = hexDigitsOf(decoded);
        for (qsizetype at = 0; !held && at + digitsInARow <= secretDigits.size(); ++at)
            held = messageDigits.contains(QStringView(secretDigits).mid(at, digitsInARow));
    }
    base::wipe(secretDigits);
    return held;
}

} // namespace

QString answerMessage(const Answer& answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    const QString message = jsonShortText(document.object().value(QLatin1String("message")), messageLimit);
    if (!message.isEmpty())
        return message;
    QByteArray reason;
    for (const char c : answer.reason)
        if (static_cast<unsigned char>(c) < 0x80)
            reason += c;
    return jsonShortText(QJsonValue(QString::fromLatin1(reason)), messageLimit);
}

QString withoutToken(const QString& message, QStringView tokenId, QStringView secret)
{
    if (message.isEmpty())
        return message;
    const QString id = tokenId.toString();
    // The forms the secret may stand in, each in a buffer of its own that is zeroed at the end.
    QList<QString> forms{QStringLiteral("PVEAPIToken=") + id + QLatin1Char('=') + secret, id + QLatin1Char('=') + secret, id,
                         secret.toString()};
    std::stable_sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString kept = message;
    for (const QString& form : std::as_const(forms))
        if (form.size() >= shortestForm)
            kept.replace(form, tokenShown, Qt::CaseInsensitive);
    for (QString& form : forms)
        base::wipe(form);
    if (holdsTraces(kept, tokenId, secret))
        return QStringLiteral("its words held the API token, and are not shown");
    return kept;
}

QString failureText(const Answer& answer, QStringView tokenId, QStringView secret)
{
    const QString text = jsonShortText(QJsonValue(withoutToken(answerMessage(answer), tokenId, secret)), failureLimit);
    return text.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : text;
}

base::Result<QJsonValue> readAnswer(const Answer& answer, const QString& what, QStringView tokenId, QStringView secret)
{
    if (answer.status == 200) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()
            && document.object().contains(QLatin1String("data")))
            return document.object().value(QLatin1String("data"));
        return base::Error(QStringLiteral("bad_response"),
                           QStringLiteral("Proxmox was asked to ") + what
                               + QStringLiteral(" and answered with what is not its API's answer"));
    }
    const QString text = failureText(answer, tokenId, secret);
    if (answer.status == 403)
        return base::Error(QStringLiteral("bad_response"),
                           QStringLiteral("Proxmox does not let the token ") + what + QStringLiteral(": ") + text);
    if (answer.status == 500 && saysNoSuchGuest(answerMessage(answer)))
        return base::Error(QStringLiteral("bad_response"), QStringLiteral("Proxmox has no such guest there: ") + text);
    if (answer.status == 595 || answer.status == 596)
        return base::Error(QStringLiteral("unreachable"), QStringLiteral("Proxmox cannot reach the node the guest is on: ") + text);
    return base::Error(QStringLiteral("bad_response"),
                       QStringLiteral("Proxmox was asked to %1 and answered HTTP %2: %3")
                           .arg(what, QString::number(answer.status), text));
}

Trouble troubleOf(const Answer& answer)
{
    const int status = answer.status;
    if (status == 500)
        return saysNoSuchGuest(answerMessage(answer)) ? Trouble::noSuchGuest : Trouble::failed;
    if (status == 502 || status == 503 || status == 504 || status == 596 || status == 597)
        return Trouble::mayBeDone;
    if (status < 500 || status == 595)
        return Trouble::refused;
    return Trouble::failed;
}

QStringList refusedParameters(const Answer& answer)
{
    if (answer.status != 400)
        return {};
    const QJsonValue errors = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("errors"));
    return errors.toObject().keys();
}

bool saysItIsProxmox(const Answer& answer, bool asksSignIn)
{
    if (answer.status == 401)
        return !asksSignIn;
    if (answer.status != 200)
        return false;
    const base::Result<QJsonValue> data = readAnswer(answer, QStringLiteral("say its version"), {}, {});
    return data && data.value().toObject().value(QLatin1String("version")).isString();
}

base::Error notProxmoxError(int status, bool asksSignIn)
{
    const QString seen = status == 401 && asksSignIn ? QStringLiteral("HTTP 401, asking for a sign-in of its own")
                                                     : QStringLiteral("HTTP %1").arg(status);
    return base::Error(QStringLiteral("bad_response"),
                       QStringLiteral("What answers at that address does not say it is Proxmox VE (%1): the token was not "
                                      "sent to it. Check the address and its port (8006 unless another was set).")
                           .arg(seen));
}

} // namespace zorv::core::proxmox
