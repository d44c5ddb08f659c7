#include "core/drivers/redfish/redfish_web_session.h"

#include "base/wipe.h"

#include <QCoreApplication>
#include <QThread>

namespace zorv::core {

namespace {

void sendNow(const DeviceAsker::Where& where, const RedfishPace& paces, QByteArray session)
{
    auto* goodbye = new DeviceAsker(where, DeviceAsker::Paces{paces.connect, paces.goodbyeTime, paces.wait},
                                    DeviceAsker::Way{DeviceAsker::Way::CookieAndHeader, "X-CSRFTOKEN"},
                                    QCoreApplication::instance());
    DeviceAsker::Ask ask;
    ask.verb = "DELETE";
    ask.path = QStringLiteral("/api/session");
    ask.limit = 65536;
    ask.timeout = paces.goodbyeTime;
    ask.total = paces.goodbyeTime;
    goodbye->send(ask, session, [goodbye](base::Result<DeviceAsker::Reply>) { goodbye->deleteLater(); });
    base::wipe(session);
}

} // namespace

void sendWebSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QByteArray& session)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || session.isEmpty()) {
        qWarning("Zorv: a server controller's web page session was not given back: the program had ended");
        return;
    }
    if (QThread::currentThread() == application->thread()) {
        sendNow(where, paces, session);
        return;
    }
    QMetaObject::invokeMethod(application, [where, paces, session] { sendNow(where, paces, session); },
                              Qt::QueuedConnection);
}

HeldWebSession::HeldWebSession(DeviceAsker::Where where, RedfishPace paces, QByteArray session)
    : where(std::move(where)), paces(std::move(paces)), session(std::move(session))
{
}

HeldWebSession::~HeldWebSession()
{
    giveBack();
    base::wipe(session);
}

void HeldWebSession::giveBack()
{
    if (given.exchange(true))
        return;
    sendWebSessionBack(where, paces, session);
}

} // namespace zorv::core
