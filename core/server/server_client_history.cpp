// A machine's history, asked one request at a time.
#include "core/server/server_client.h"

#include "core/server/server_answers.h"
#include "core/server/wall_answers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zorv::core {

template <typename T, typename Reader>
void ServerClient::askHistoryPart(const QString& path, Answer<T> answer, Reader reader)
{
    const QNetworkRequest made = request(path, 10000, true);
    InTurn::Item item;
    item.run = [this, made, answer, reader](std::function<void(QNetworkReply*)> done) {
        ask([this, made] { return manager->get(made); }, answerLimit, false,
            [answer, reader, done](base::Result<QByteArray> result, QNetworkReply* reply) {
                // The queue first: it takes the wait the server asked for and lets the next go.
                done(reply);
                readInto(answer, reader, std::move(result));
            });
    };
    item.fail = [answer](base::Error error) { answer(std::move(error)); };
    askInTurn(std::move(item));
}

void ServerClient::askHistory(const QString& id, Answer<HistorySummary> answer)
{
    askHistoryPart(devicePath(id, QStringLiteral("history")), std::move(answer), readHistorySummary);
}

void ServerClient::askHistorySamples(const QString& id, Answer<HistorySamples> answer)
{
    askHistoryPart(devicePath(id, QStringLiteral("history?what=samples&every=900&limit=5000")), std::move(answer),
                   readHistorySamples);
}

void ServerClient::askDeviceActivity(const QString& id, Answer<DeviceActivity> answer)
{
    const QNetworkRequest made = request(QStringLiteral("api/v1/audit?device=")
                                             + QString::fromLatin1(id.toUtf8().toPercentEncoding())
                                             + QStringLiteral("&limit=100"),
                                         10000, true);
    ask([this, made] { return manager->get(made); }, answerLimit, false,
        [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            readInto(answer, readDeviceActivity, std::move(result));
        });
}

void ServerClient::askAlertPicture(const QString& id, const QString& picture, Answer<QByteArray> answer)
{
    if (!isPictureNumber(picture)) {
        later([answer = std::move(answer)] {
            answer(base::Error("invalid", "That picture is not one the server names. Nothing was asked."));
        });
        return;
    }
    askRead(request(devicePath(id, QStringLiteral("alert-picture/") + picture), 15000, true), 33554432, true,
            std::move(answer), [](const QByteArray& body, QNetworkReply* reply) -> base::Result<QByteArray> {
                base::Result<Snapshot> checked = snapshotOf(body, reply->rawHeader("Content-Type"), QByteArray());
                if (!checked)
                    return checked.takeError();
                return body;
            });
}

} // namespace zorv::core
