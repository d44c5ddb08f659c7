// Actions on the server's machines, the wall's order, an AMT machine's view, saved actions,
// computers to wake and console pages.
#include "core/server/server_client.h"

#include "core/actions/action.h"
#include "core/server/action_answers.h"
#include "core/server/server_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zorv::core {

base::Result<QByteArray> ServerClient::checkChangeAnswer(base::Result<QByteArray> result, const QNetworkReply* reply,
                                                         quint64 mark, const std::function<bool(const QByteArray&)>& test)
{
    const QVariant statusValue = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    return checkChangeAnswer(std::move(result), statusValue.isValid() ? statusValue.toInt() : 0,
                             reply && reply->property("tooLarge").toBool(),
                             reply && reply->property("notTheServers").toBool(), mark, test);
}

base::Result<QByteArray> ServerClient::checkChangeAnswer(base::Result<QByteArray> result, int status, bool tooLarge,
                                                         bool notTheServers, quint64 mark,
                                                         const std::function<bool(const QByteArray&)>& test)
{
    if (result) {
        if (test(*result))
            return result;
        enterDoubt(mark);
        return base::Error("devozid:unreachable", "Zorv said yes, and what it said with that is not understood.");
    }
    if (tooLarge) {
        return base::Error("devozid:unreachable",
            status >= 200 && status < 300
                ? "Zorv said yes, and its answer was cut off: it is larger than is taken."
                : "The answer was cut off, since it is larger than is taken: whether it was a refusal is not known.");
    }
    if (status >= 500 && notTheServers) {
        return base::Error(QStringLiteral("devozid:unreachable"),
            QStringLiteral("Zorv did not answer: what stands before it reported an error (%1).").arg(status));
    }
    if (status == 500)
        return base::Error(std::string("internal"), result.error().message);
    return result.takeError();
}

void ServerClient::act(const QString& id, const Action& action, Answer<Done> answer)
{
    const quint64 mark = addressMark;
    askChange("POST", devicePath(id, QStringLiteral("actions")), action.kind == u"bios_setup" ? 240000 : 150000,
              wipedBody(actionBody(action)), false,
              [this, mark, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
                  base::Result<QByteArray> checked = checkChangeAnswer(
                      std::move(result), reply, mark, [](const QByteArray& body) { return doneOf(body).ok(); });
                  if (!checked)
                      answer(checked.takeError());
                  else
                      answer(doneOf(*checked));
              });
}

void ServerClient::arrange(const QList<QString>& order, Answer<QList<QString>> answer)
{
    QJsonArray ids;
    for (const QString& id : order)
        ids.append(id);
    askChange("PUT", QStringLiteral("api/v1/wall/order"), 10000,
              wipedBody(QJsonDocument(QJsonObject{{"ids", ids}}).toJson(QJsonDocument::Compact)), false,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
                  readInto(answer, orderOf, std::move(result));
              });
}

void ServerClient::setView(const QString& id, const QString& view, Answer<QString> answer)
{
    askChange("PUT", devicePath(id, QStringLiteral("view")), 10000,
              wipedBody(QJsonDocument(QJsonObject{{"view", view}}).toJson(QJsonDocument::Compact)), false,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
                  readInto(answer, viewOf, std::move(result));
              });
}

void ServerClient::askConsole(const QString& id, Answer<QUrl> answer)
{
    askChange("POST", devicePath(id, QStringLiteral("console")), 30000, wipedBody(QByteArrayLiteral("{}")), false,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
                  readInto(answer, consoleUrlOf, std::move(result));
              });
}

void ServerClient::askSavedActions(Answer<QList<SavedAction>> answer)
{
    const QNetworkRequest made = request(QStringLiteral("api/v1/actions"), 10000, true);
    ask([this, made] { return manager->get(made); }, answerLimit, false,
        [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            readInto(answer, savedActionsOf, std::move(result));
        });
}

void ServerClient::askWakeTargets(const QString& id, Answer<QList<WakeTarget>> answer)
{
    const QNetworkRequest made = request(devicePath(id, QStringLiteral("wol")), 10000, true);
    ask([this, made] { return manager->get(made); }, answerLimit, false,
        [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            readInto(answer, wakeTargetsOf, std::move(result));
        });
}

} // namespace zorv::core
