#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

// What a controller says of the server's console, and the rules its web page's answers must
// fit before anything of them is believed. Pure functions of the answers.
namespace zorv::core::redfish {

// "/kvm/0" when an OpenBMC controller announces its KVM over IP as switched on; else empty.
QString kvmPathOf(const QJsonObject& manager);
// The controller's Manager resource says it runs OpenBMC.
bool isOpenBmc(const QJsonObject& manager);
// The service root names the vendor AMI, in any letter case.
bool isAmi(const QJsonObject& root);

// A switch of the controller's web page as it reads it: missing, on or off.
enum class Switch { NotSaid, Off, On };
Switch switchSetting(const QJsonValue& value);

// 1 to 512 printable ASCII characters without space, quotation mark, comma, semicolon or
// backslash: a cookie's name or value, or a CSRF token.
bool fitsCookieRule(const QString& text);
// 1 to 128 printable ASCII characters without space: the console's pass.
bool fitsPassRule(const QString& text);
// The cookie text of a sign-in's answer ("name=value; name=value" in the answer's order), or
// none when there is no cookie or one does not fit the rule.
std::optional<QByteArray> cookieTextOf(const QList<QNetworkCookie>& cookies);

} // namespace zorv::core::redfish
