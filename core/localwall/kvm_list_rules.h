#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace zorv::core {

struct OwnKvm;

// The rules every KVM record of this PC's wall passes, and the twin rule: when two records
// are the same device. Free functions without state or I/O, but for newKvmId's random draw.

// The address in the wall's written form for the record's kind.
std::optional<base::Error> checkKvmAddress(const OwnKvm& record);
// An http(s) address that parseAddress reads and that is written fully encoded already.
std::optional<base::Error> checkAddressForm(const QString& address);
// The address begins with "https://" or "vncs://" (letters compared exactly).
bool isEncryptedAddress(const OwnKvm& record);
// 8 lower-case hex digits from the system's random generator, unused by the records and by
// the "id" of the kept records.
QString newKvmId(const QList<OwnKvm>& records, const QJsonArray& kept);

// The twin rule.
bool keptBesideTwin(const OwnKvm& record);
bool sameKvmCertificate(const OwnKvm& a, const OwnKvm& b);
bool vncCertificateTwin(const OwnKvm& a, const OwnKvm& b);
std::optional<OwnKvm> findSameDevice(const QList<OwnKvm>& list, const OwnKvm& record);
std::optional<OwnKvm> findAnySameDevice(const QList<OwnKvm>& list, const OwnKvm& record);
std::optional<OwnKvm> certificateTwin(const QList<OwnKvm>& list, const QString& id, const QByteArray& certificate);
std::optional<OwnKvm> sameCertificateTwin(const QList<OwnKvm>& list, const OwnKvm& record);

// "same_device" naming the twin: "This is the same device as %1, ..." when `surely`, else
// "This says it is the same device as %1, ...".
base::Error sameDeviceError(const OwnKvm& twin, bool surely);
// The twin form by the twin rule: sure when the two share a kvmd or JetKVM certificate.
base::Error twinRefusal(const OwnKvm& twin, const OwnKvm& record);
// "same_device" for a plain JetKVM whose HTTPS showed the twin's certificate.
base::Error mayBeTheSameDeviceError(const OwnKvm& twin);

// The two rules that keep a change from making a device less safe.
bool passwordMayFollow(const OwnKvm& next, const OwnKvm& old);
std::optional<base::Error> notInTheClear(const OwnKvm& old, const OwnKvm& next);

// What a record is known by beside its address: its machine for "redfish" and "proxmox",
// its number otherwise.
QString identityOf(const OwnKvm& record);
// Equal once a's asked, machine and server place are taken from b.
bool sameButLearned(const OwnKvm& a, const OwnKvm& b);

// "busy", naming the device.
base::Error busyError(const QString& name);
// "not_asked_yet": nothing goes to the device before it said what it is.
base::Error notAskedYetError();
// "no_stream" "Connecting to the KVM".
base::Error connectingError();
// "not_found" "Unknown device".
base::Error unknownDeviceError();
// "stopped": the program is ending.
base::Error endingError();
// "conflict": the record or its password changed since a box read it.
base::Error changedMeanwhileError();

} // namespace zorv::core
