#pragma once

#include "base/error.h"
#include "base/result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

// Reading the answers of the Proxmox VE API into their "data" or an Error, with the API token
// kept out of every word that reaches a person. Free functions without state, safe on any thread.
namespace zorv::core::proxmox {

// An API answer as the readers take it (the asker's reply cut down to what they read).
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray reason; // the status line's reason phrase
};

// What a failed answer says about the request.
enum class Trouble {
    refused,     // not carried out
    noSuchGuest, // the node asked does not have the guest (any more)
    failed,      // Proxmox tried and failed
    mayBeDone,   // the answer did not come back: it may or may not have been carried out
};

// The answer's "data" (of any type, null included), or an Error whose sentence tells what was
// asked (a verb phrase after "asked to": "list its guests", "say its version") and what Proxmox
// said, the token left out.
base::Result<QJsonValue> readAnswer(const Answer& answer, const QString& what, QStringView tokenId, QStringView secret);

// The answer's "message", else its reason phrase: one line of at most 1000 characters.
QString answerMessage(const Answer& answer);

// The message with every written form of the token replaced by "(the token)", or a sentence
// of its own when traces of the token are still found in it.
QString withoutToken(const QString& message, QStringView tokenId, QStringView secret);

// The failure as one line of at most 160 characters for a sentence: the message without the
// token, else "HTTP" and the status. Never empty.
QString failureText(const Answer& answer, QStringView tokenId, QStringView secret);

Trouble troubleOf(const Answer& answer);

// The parameters a refusal of the request's parameters (HTTP 400, its "errors" keyed by the
// parameter) names; empty for any other answer.
QStringList refusedParameters(const Answer& answer);

// Whether the answer to GET /version without a token comes from Proxmox VE; `asksSignIn` is
// true when that answer carried a WWW-Authenticate header of its own.
bool saysItIsProxmox(const Answer& answer, bool asksSignIn);
// The refusal to send the token to what answered the probe.
base::Error notProxmoxError(int status, bool asksSignIn);

} // namespace zorv::core::proxmox
