// Wall files through the server: the export of its wall, and a file read and taken in.
#include "core/server/server_client.h"

#include "base/sign_in_body.h"
#include "base/wipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

namespace zorv::core {

namespace {

// A body of string fields followed by one array of strings, written into room made beforehand
// so that the secrets among the fields are never left behind by a growing array.
QByteArray withList(std::initializer_list<base::BodyField> fields, QByteArrayView name, const QList<QString>& list)
{
    QByteArray head = base::jsonBody(fields);
    QJsonArray words;
    for (const QString& word : list)
        words.append(word);
    QByteArray tail = ",\"" + name.toByteArray() + "\":" + QJsonDocument(words).toJson(QJsonDocument::Compact) + '}';
    QByteArray whole;
    whole.reserve(head.size() - 1 + tail.size());
    whole.append(head.constData(), head.size() - 1);
    whole.append(tail);
    base::wipe(head);
    return whole;
}

} // namespace

void ServerClient::exportWall(base::WipedText password, base::WipedText passphrase, const QList<QString>& parts,
                              Answer<WallFile> answer)
{
    const WipedBody body = wipedBody(
        withList({{"password", password.view()}, {"passphrase", passphrase.view()}}, "parts", parts));
    // A 401 here is about the password given, not the session.
    askChange("POST", QStringLiteral("api/v1/export"), 60000, body, true,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
                  if (!result)
                      answer(result.takeError());
                  else
                      answer(wallFileFrom(*result, reply ? reply->rawHeader("X-ZORV-Not-Opened") : QByteArray()));
              },
              wallFileLimit);
}

void ServerClient::readFile(const QByteArray& file, base::WipedText passphrase, Answer<FileContents> answer)
{
    QString text = QString::fromUtf8(file);
    const WipedBody body = wipedBody(base::jsonBody({{"file", text}, {"passphrase", passphrase.view()}}));
    base::wipe(text);
    askChange("POST", QStringLiteral("api/v1/import/read"), 60000, body, false,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
                  readInto(answer, fileContentsFrom, std::move(result));
              },
              wallFileLimit);
}

void ServerClient::takeFile(const QByteArray& file, base::WipedText passphrase, const QList<QString>& take,
                            Answer<Taken> answer)
{
    QString text = QString::fromUtf8(file);
    const WipedBody body = wipedBody(withList({{"file", text}, {"passphrase", passphrase.view()}}, "take", take));
    base::wipe(text);
    askChange("POST", QStringLiteral("api/v1/import"), 120000, body, false,
              [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
                  readInto(answer, takenFrom, std::move(result));
              });
}

} // namespace zorv::core
