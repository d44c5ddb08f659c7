#include "json_fixture.h"

#include <QJsonDocument>
#include <QtGlobal>

namespace zorv::test {

QJsonObject jsonObjectOf(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return document.object();
}

} // namespace zorv::test
