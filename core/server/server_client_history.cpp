// A machine's history, asked one request at a time.
#include "core/server/server_client.h"

#include "core/server/server_answers.h"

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

} // namespace zorv::core
