#pragma once

#include "core/net/device_asker.h"

#include <QByteArray>
#include <QList>

namespace zorv::core::http {

struct Response;

// A post line's answer as its callers read it: the status, the body, the type without its
// parameters, the reason (at most 1024 bytes), the wanted headers as sent, the cookies of every
// "Set-Cookie" line, and whether the device closes the connection after it. Pure.
DeviceAsker::Reply postLineReplyOf(const Response& response, const QList<QByteArray>& wanted);

} // namespace zorv::core::http
