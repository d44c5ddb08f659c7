#pragma once

#include "core/store/settings_values.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Records and files that the settings tests share.
namespace fixture {

// Two self-signed certificates, as PEM text.
extern const char* const kvmCertificate;
extern const char* const otherCertificate;
// The SHA-256 digest of a PEM certificate's DER bytes.
QByteArray digestOf(const char* pem);

// A KVM record with an address in normal form; nothing else set.
zorv::core::OwnKvm kvm(const QString& id, const QString& kind, const QString& address);

// A record in which every field differs from its default and every note is used: it is
// written and read back unchanged.
zorv::core::SettingsValues fullValues();

// A "kvms" entry that this version keeps as written (an unknown family).
QJsonObject futureKvm(const QString& id);

// `count` plain kvmd records with ids from `firstId` on.
QList<zorv::core::OwnKvm> manyKvms(int count, int firstId = 0);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace fixture
