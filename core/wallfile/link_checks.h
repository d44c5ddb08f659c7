#pragma once

#include "core/json/json_value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zorv::core::exchange {

// The reasons below come back untranslated (plain English); callers translate them in the
// context "Exchange".

// Why the typed-address rule refuses an address.
QString addressProblem(const QString& address);

// What a reader elsewhere may make of a normal address differently.
enum class AddressNote { None, XnLabel, DigitsName };
AddressNote addressNote(const QString& address);

// A console link judged: a reason (empty when it is accepted), whether the link may still be
// written as it is, and the link (trimmed) when accepted.
struct LinkVerdict {
    QString reason;
    bool keepable = false;
    QString link;
};
LinkVerdict checkConsoleLink(const QString& text);

// The address alerts go to, as a file gives it.
struct Webhook {
    enum Verdict { Accepted, NotAnAddress, XnName, NotFromFile } verdict = NotAnAddress;
    QString text;
};
Webhook readWebhook(const json::Value& value);

// A console link in its normal form: the link, its host as the link writes it (an IPv6 host in
// brackets), its port, whether it is HTTPS and whether the host is this PC itself.
struct ConsoleLink {
    QString link;
    QString host;
    int port = 0;
    bool https = false;
    bool thisPc = false;
};
// The normal form of an http:// or https:// link that encoding leaves exactly as written;
// nothing when the link is not one.
std::optional<ConsoleLink> consoleLink(const QString& text);

// "localhost", a name ending in ".localhost", a loopback address, 0.0.0.0 or ::.
bool isLocalHost(QStringView host);

bool isDottedQuad(QStringView text);
bool looksNumeric(QStringView text);
bool isBracketedHost(QStringView authority);
bool isSafeUnicodeHost(QStringView authority);

} // namespace zorv::core::exchange
