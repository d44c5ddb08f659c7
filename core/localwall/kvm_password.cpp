#include "core/localwall/kvm_password.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/secrets/secret_store.h"
#include "core/store/own_kvm.h"

#include <QStringDecoder>

namespace zorv::core {

namespace {

const QByteArray single = QByteArrayLiteral("ZORV-KVM-2");
const QByteArray twofold = QByteArrayLiteral("ZORV-KVM-2+\n");

bool isBoundSecret(const QByteArray& bytes)
{
    return bytes.size() > single.size() && bytes.startsWith(single) && bytes.at(single.size()) == '\n';
}

} // namespace

QString secretNameOf(const QString& id)
{
    return QStringLiteral("kvm:") + id;
}

std::optional<QByteArray> passwordBinding(const OwnKvm& record)
{
    if (record.known_by_certificate && record.certificate.size() != 32)
        return std::nullopt;
    QByteArray binding = single;
    binding += '\n';
    binding += QUrl::toPercentEncoding(record.address, QByteArrayLiteral(":/[]"));
    binding += '\n';
    binding += record.known_by_certificate ? QByteArrayLiteral("sha256:") + record.certificate.toHex()
                                           : QByteArrayLiteral("none");
    binding += '\n';
    return binding;
}

QByteArray boundPassword(const QByteArray& binding, QStringView password)
{
    QByteArray utf8 = password.toUtf8();
    QByteArray secret;
    secret.reserve(binding.size() + utf8.size());
    secret.append(binding);
    secret.append(utf8);
    base::wipe(utf8);
    return secret;
}

std::optional<std::pair<QByteArray, QByteArray>> twoSecretsOf(const QByteArray& stored)
{
    if (!stored.startsWith(twofold))
        return std::nullopt;
    const qsizetype lineEnd = stored.indexOf('\n', twofold.size());
    const qsizetype digits = lineEnd - twofold.size();
    if (lineEnd < 0 || digits < 1 || digits > 4 || stored.at(twofold.size()) == '0')
        return std::nullopt;
    qsizetype length = 0;
    for (qsizetype i = twofold.size(); i < lineEnd; ++i) {
        const char c = stored.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        length = length * 10 + (c - '0');
    }
    const qsizetype rest = stored.size() - lineEnd - 1;
    if (length >= rest)
        return std::nullopt;
    std::pair<QByteArray, QByteArray> secrets{stored.mid(lineEnd + 1, length), stored.mid(lineEnd + 1 + length)};
    if (!isBoundSecret(secrets.first) || !isBoundSecret(secrets.second)) {
        base::wipe(secrets.first);
        base::wipe(secrets.second);
        return std::nullopt;
    }
    return secrets;
}

QByteArray twoSecretForm(const QByteArray& first, const QByteArray& second)
{
    return twofold + QByteArray::number(first.size()) + '\n' + first + second;
}

std::optional<QByteArray> boundSecretFor(const OwnKvm& record, const QByteArray& stored)
{
    const std::optional<QByteArray> binding = passwordBinding(record);
    if (!binding)
        return std::nullopt;
    if (stored.startsWith(*binding))
        return stored;
    std::optional<std::pair<QByteArray, QByteArray>> two = twoSecretsOf(stored);
    if (!two)
        return std::nullopt;
    std::optional<QByteArray> found;
    if (two->first.startsWith(*binding))
        found = two->first;
    else if (two->second.startsWith(*binding))
        found = two->second;
    base::wipe(two->first);
    base::wipe(two->second);
    return found;
}

base::WipedText passwordFor(const OwnKvm& record, const QByteArray& stored)
{
    std::optional<QByteArray> secret = boundSecretFor(record, stored);
    if (!secret)
        return {};
    const qsizetype from = passwordBinding(record)->size();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(*secret).sliced(from));
    base::wipe(*secret);
    if (decoder.hasError()) {
        base::wipe(text);
        return {};
    }
    return base::WipedText(text);
}

KeptPasswords::KeptPasswords(SecretStore& store) : secrets(store) {}

KeptPasswords::~KeptPasswords()
{
    if (found) {
        for (QByteArray& stored : *found)
            base::wipe(stored);
    }
}

QByteArray KeptPasswords::take(const QString& id)
{
    if (!asked) {
        asked = true;
        base::Result<QHash<QString, QByteArray>> all = secrets.findAll(secretNameOf(QString()));
        if (all)
            found = std::move(all).value();
    }
    return found ? found->take(secretNameOf(id)) : secrets.find(secretNameOf(id));
}

} // namespace zorv::core
