#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace zorv::core {

struct Action;

// The kvmd request that carries out one action: a POST of `path` with `query` and `body`.
struct KvmdActionRequest {
    QString path;
    QUrlQuery query;
    QByteArray body;   // the typed text's UTF-8 for "text"; empty otherwise
    int timeOutMs = 0; // the request's time-out; 0: the asker's default
};

// The one rule for what a kvmd device is sent for an action; the saved actions check their keys
// and texts with it too, with 0 ports, so that what can be saved can be sent. `ports` is the
// number of inputs of the KVM's switch. Every refusal has the code "invalid". No side effects;
// GUI thread (its patterns are made once).
base::Result<KvmdActionRequest> kvmdRequestFor(const Action& action, int ports);

// An answer body in which kvmd says it did not do what it was asked: a JSON object whose "ok"
// is false.
bool kvmdSaysNotDone(const QByteArray& body);

// The refusal of a key combination that holds the keyboard's Power key, word for word.
QString kvmdPowerKeyRefusal();

} // namespace zorv::core
