#pragma once

#include "core/json/json_value.h"

#include <QString>
#include <QStringView>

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

bool isDottedQuad(QStringView text);
bool looksNumeric(QStringView text);
bool isBracketedHost(QStringView authority);
bool isSafeUnicodeHost(QStringView authority);

} // namespace zorv::core::exchange
