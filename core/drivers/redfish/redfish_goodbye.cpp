#include "core/drivers/redfish/redfish_goodbye.h"

#include <QCoreApplication>

namespace zorv::core {

void sendSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QString& path,
                     const QByteArray& token)
{
    auto* goodbye = new DeviceAsker(where, DeviceAsker::Paces{paces.connect, paces.goodbyeTime, paces.wait},
                                    DeviceAsker::Way{DeviceAsker::Way::Header, "X-Auth-Token"},
                                    QCoreApplication::instance());
    DeviceAsker::Ask ask;
    ask.verb = "DELETE";
    ask.path = path;
    ask.limit = 65536;
    ask.timeout = paces.goodbyeTime;
    ask.total = paces.goodbyeTime;
    goodbye->send(ask, token, [goodbye](base::Result<DeviceAsker::Reply>) { goodbye->deleteLater(); });
}

} // namespace zorv::core
