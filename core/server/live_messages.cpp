#include "core/server/live_messages.h"

#include "core/json/json_numbers.h"
#include "core/server/server_answers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <limits>

namespace zorv::core {

namespace {

QString textOf(const QJsonObject& object, QStringView key)
{
    return jsonText(object.value(key));
}

int sideOf(const QJsonValue& value)
{
    return wholeNumberIn(value, 1, 16384).value_or(0);
}

LiveMessage videoOf(const QJsonObject& object)
{
    const QString codec = textOf(object, u"codec");
    if (codec != u"h264" && codec != u"jpeg")
        return {};
    LiveVideo read;
    read.video.h264 = codec == u"h264";
    read.video.width = sideOf(object.value(u"w"));
    read.video.height = sideOf(object.value(u"h"));
    return read;
}

LiveMessage stateOf(const QJsonObject& object)
{
    LiveState read;
    const QString pointer = textOf(object, u"pointer");
    read.pointer = pointer == u"absolute" ? 1 : pointer == u"relative" ? 2 : pointer == u"both" ? 3 : 0;
    read.state = textOf(object, u"state");
    const QJsonObject error = object.value(u"error").toObject();
    read.code = textOf(error, u"code");
    read.message = textOf(error, u"message");
    return read;
}

LiveMessage controlOf(const QJsonObject& object, bool inControl)
{
    const QJsonValue on = object.value(u"on");
    if (!on.isBool())
        return {};
    LiveControl read;
    read.on = on.toBool();
    const QString code = textOf(object, u"code");
    read.code = code.contains(u':') ? QStringLiteral("refused") : code;
    if (!read.on && code == u"taken") {
        Live::Owner holder;
        holder.name = textOf(object, u"by").simplified();
        const QJsonValue id = object.contains(u"from") ? object.value(u"from") : object.value(u"by");
        if (!holder.name.isEmpty() && id.isString() && id.toString().size() <= 300)
            holder.id = id.toString();
        read.holder = holder;
    } else if (!read.on && code.isEmpty() && !inControl) {
        read.holder.reset();
    } else {
        read.holder = Live::Owner();
    }
    read.message = textOf(object, u"message");
    return read;
}

LiveMessage byeOf(const QJsonObject& object)
{
    LiveBye read;
    const QJsonValue code = object.value(u"code");
    if (code.isUndefined() || code.isNull() || (code.isString() && code.toString().isEmpty()))
        read.code = QStringLiteral("closed");
    else if (!code.isString() || code.toString().contains(u':'))
        read.code = QStringLiteral("unrecognised");
    else
        read.code = code.toString().left(300);
    read.message = textOf(object, u"message");
    return read;
}

} // namespace

LiveMessage readLiveText(const QByteArray& text, bool inControl)
{
    // At most 65536 UTF-16 units: never more than that many bytes, and no fewer than a quarter.
    if (text.size() > 4 * 65536)
        return {};
    const QString decoded = QString::fromUtf8(text);
    if (decoded.size() > 65536)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    const QString kind = object.value(u"t").toString();
    if (kind == u"video")
        return videoOf(object);
    if (kind == u"state")
        return stateOf(object);
    if (kind == u"control")
        return controlOf(object, inControl);
    if (kind == u"bye")
        return byeOf(object);
    return {};
}

std::optional<Live::Picture> readLiveFrame(const QByteArray& frame)
{
    if (frame.size() < 17)
        return std::nullopt;
    const auto* head = reinterpret_cast<const uchar*>(frame.constData());
    if (head[0] != 1 && head[0] != 2)
        return std::nullopt;
    Live::Picture picture;
    picture.h264 = head[0] == 1;
    picture.keyFrame = head[0] == 2 || (head[1] & 1) != 0;
    picture.number = qFromLittleEndian<qint32>(head + 4);
    picture.stampUs = qFromLittleEndian<qint64>(head + 8);
    picture.data = frame.mid(16);
    picture.arrivedUs = 0;
    return picture;
}

base::Result<QByteArray> readLiveTicket(const QByteArray& body)
{
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9_-]{16,200}\\z"));
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    if (wholeNumberIn(object->value(u"v"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
            .value_or(0) != 2)
        return base::Error("live_form", "This Zorv sends live pictures in a way this program does not know.");
    const QString ticket = object->value(u"ticket").toString();
    if (!form.match(ticket).hasMatch())
        return badAnswer();
    return ticket.toLatin1();
}

} // namespace zorv::core
