#pragma once

// The marks a device asker sets on each of its replies (dynamic properties), read when the
// reply finishes. Private to the asker's files.

#include <QByteArray>
#include <QObject>
#include <QVariant>

namespace zorv::core::marks {

inline constexpr char saysWhenOut[] = "saysWhenOut"; // bool: "went out" is to be watched for
inline constexpr char wentOut[] = "wentOut";         // bool
inline constexpr char certificate[] = "certificate"; // "cert_mismatch", "cert_signer", "cert_invalid"
inline constexpr char gaveUp[] = "gaveUp";           // "unreachable", "timeout", "lineMadeAnew"
inline constexpr char tooMuch[] = "tooMuch";         // bool
inline constexpr char packed[] = "packed";           // bool

inline bool isSet(const QObject* reply, const char* name)
{
    return reply->property(name).toBool();
}

inline QByteArray text(const QObject* reply, const char* name)
{
    return reply->property(name).toByteArray();
}

} // namespace zorv::core::marks
