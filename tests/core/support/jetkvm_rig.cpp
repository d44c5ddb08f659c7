#include "jetkvm_rig.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>

namespace zorv::test {

JetKvmRig::JetKvmRig()
{
    // Generous times: the fake answers at once, and a loaded machine must not fail a test.
    paces.otherWay = {};
}

JetKvmRig::~JetKvmRig() = default;

bool JetKvmRig::start(const QString& certificate, const QStringList& more)
{
    QStringList arguments = more;
    if (!certificate.isEmpty()) {
        const QString pem = certificatePath(certificate + u".pem");
        arguments << QStringLiteral("--cert") << pem << QStringLiteral("--key") << certificatePath(certificate + u".key");
        scheme = QStringLiteral("https");
        pinned = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
    }
    return peer.start(QStringLiteral("jetkvm/jetkvm_peer.py"), arguments);
}

QByteArray JetKvmRig::post(const QString& path, const QByteArray& body)
{
    QNetworkRequest request(peer.url(scheme, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return fakeReplyBody(fakeNetwork().post(request, body));
}

bool JetKvmRig::set(const QJsonObject& told)
{
    return tell(QStringLiteral("/fake/set"), told);
}

bool JetKvmRig::tell(const QString& path, const QJsonObject& body)
{
    return QJsonDocument::fromJson(post(path, QJsonDocument(body).toJson(QJsonDocument::Compact))).isObject();
}

QJsonObject JetKvmRig::read(const QString& path)
{
    return QJsonDocument::fromJson(fakeReplyBody(fakeNetwork().get(QNetworkRequest(peer.url(scheme, path))))).object();
}

bool JetKvmRig::fresh()
{
    pacing = std::make_shared<core::SignInPacing>(8192, [this] { return clock; });
    paces.pacing = pacing;
    kept = std::make_shared<core::JetKvmKept>();
    return set({{"login", "ok"}, {"retry_after", QJsonValue()}, {"device_id", "jetkvm-a1b2c3d4e5f60718"},
                {"no_password", false}, {"set_up", true}, {"status", 200}, {"device", 200}, {"line", 0}, {"upload", 0}, {"hid", "hid"}, {"atx", true}, {"dark", false}, {"quit_after_key", false},
                {"keyboard_layout", "en-US"}, {"media", QJsonObject()}, {"offer", "answer"}, {"candidates", "trickle"}, {"version", "0.4.8"},
                {"expire", true}, {"forget", true}});
}

QStringList JetKvmRig::seen()
{
    QStringList requests;
    for (const QJsonValue& request : QJsonDocument::fromJson(fakeReplyBody(fakeNetwork().get(QNetworkRequest(peer.url(scheme,
             QStringLiteral("/log")))))).array())
        requests << request.toString();
    return requests;
}

QStringList JetKvmRig::heard(const QString& kind)
{
    QStringList found;
    for (const QJsonValue& word : read(QStringLiteral("/fake/signalling")).value("heard").toArray()) {
        const QJsonValue value = word.toObject().value(kind);
        if (value.isString())
            found << value.toString();
        else if (value.isObject())
            found << value.toObject().value("method").toString();
    }
    return found;
}

QList<QJsonObject> JetKvmRig::callsOf(const QString& method)
{
    QList<QJsonObject> calls;
    for (const QJsonValue& word : read(QStringLiteral("/fake/signalling")).value("heard").toArray()) {
        const QJsonObject call = word.toObject().value("rpc").toObject();
        if (call.value("method").toString() == method)
            calls << call.value("params").toObject();
    }
    return calls;
}

bool JetKvmRig::waitHeard(const QString& kind, const QString& what, int count)
{
    return QTest::qWaitFor([&] { return heard(kind).count(what) >= count; }, 20000);
}

int JetKvmRig::count(const QString& start)
{
    const QStringList requests = seen();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const QString& request) { return request.startsWith(start); }));
}

core::JetKvmDevice::Where JetKvmRig::where(const QString& number) const
{
    return {address(), !pinned.isEmpty(), pinned, number};
}

std::unique_ptr<core::JetKvmDevice> JetKvmRig::device(const QString& password, const QString& number)
{
    auto made = std::make_unique<core::JetKvmDevice>(where(number), password, paces, kept);
    made->useClock([this] { return clock; });
    return made;
}

qint64 JetKvmRig::pacingWait(const core::JetKvmDevice& device) const
{
    return pacing->waitLeft(core::JetKvmDeviceProbe::key(device));
}

} // namespace zorv::test
