// The head of a wall file, its lock, and opening a sealed one.
#include "core/rules/base64_strict.h"
#include "core/wallfile/seal_labels.h"
#include "core/wallfile/text_rules.h"
#include "core/wallfile/wall_file.h"

#include "base/error.h"
#include "core/secrets/crypto_errors.h"

#include <cmath>

namespace zorv::core::exchange {

namespace {

base::Error fileError(const char* code, const char* message)
{
    return base::Error(QString::fromLatin1(code), words(message));
}

base::Error tooLarge() { return fileError("too_large", "The file is larger than anything Zorv writes"); }
base::Error notAFile() { return fileError("not_a_file", "This is not a file that Zorv made"); }
base::Error wrongPassphrase()
{
    return fileError("wrong_passphrase", "That is not the passphrase this file was made with");
}
base::Error damagedKey()
{
    return fileError("damaged", "The file is damaged: what is in it does not open with its own key");
}

// A number without a fractional part from 0 to 2^30.
std::optional<std::uint64_t> costNumber(const json::Value* value)
{
    if (!value || value->kind != json::Kind::Number)
        return std::nullopt;
    const double n = value->number;
    if (!(n >= 0 && n <= 1073741824.0) || std::floor(n) != n)
        return std::nullopt;
    return std::uint64_t(n);
}

} // namespace

bool isReadableCost(const scrypt::Cost& cost)
{
    const auto n = cost.n;
    if (n < 1024 || n > 1048576 || (n & (n - 1)) != 0)
        return false;
    if (cost.r < 1 || cost.r > 16 || cost.p < 1 || cost.p > 4)
        return false;
    if (n * cost.r * cost.p > 2097152)
        return false;
    return cost.r != 1 || n < 65536;
}

base::Result<Head> readHead(QByteArrayView file)
{
    if (file.size() > mostFileBytes)
        return tooLarge();
    const auto length = json::utf8Length(file);
    if (!length)
        return notAFile();
    if (*length > mostFileCharacters)
        return tooLarge();
    auto read = json::read(file);
    if (!read)
        return notAFile();
    Head head{std::move(read).value(), false};
    // What is refused goes with its strings zeroed: a plain file holds its passwords in them.
    auto refused = [&head](base::Error error) {
        wipeStrings(head.object);
        return error;
    };
    if (head.object.kind != json::Kind::Object)
        return refused(notAFile());
    const json::Value* format = head.object.find(u"format");
    if (!format || format->kind != json::Kind::String || format->text != u"zorv-export")
        return refused(notAFile());
    head.sealed = head.object.find(u"sealed") != nullptr;
    if (!head.sealed && *length > mostContentCharacters)
        return refused(tooLarge());
    const json::Value* version = head.object.find(u"version");
    if (!version || version->kind != json::Kind::Number || !version->integral || !(version->number >= 1))
        return refused(notAFile());
    if (version->number > 1)
        return refused(fileError("newer",
                                 "This file was made by a later version of Zorv than this one. Update this one first."));
    return head;
}

base::Result<bool> checkHead(QByteArrayView file)
{
    auto head = readHead(file);
    if (!head)
        return head.error();
    // A plain file's head is the whole file, passwords and all.
    const bool sealed = head.value().sealed;
    wipeStrings(head.value().object);
    return sealed;
}

std::optional<SealedBytes> readSealedBytes(const json::Value* value)
{
    if (!value || value->kind != json::Kind::Object)
        return std::nullopt;
    const json::Value* nonce = value->find(u"nonce");
    const json::Value* data = value->find(u"data");
    if (!nonce || nonce->kind != json::Kind::String || !data || data->kind != json::Kind::String)
        return std::nullopt;
    auto nonceBytes = strictBase64(nonce->text, 12);
    auto dataBytes = strictBase64(data->text, mostFileCharacters);
    if (!nonceBytes || nonceBytes->size() != 12 || !dataBytes || dataBytes->size() < 16)
        return std::nullopt;
    return SealedBytes{std::move(*nonceBytes), std::move(*dataBytes)};
}

std::optional<Lock> readLock(const json::Value* lock)
{
    if (!lock || lock->kind != json::Kind::Object)
        return std::nullopt;
    const json::Value* kdf = lock->find(u"kdf");
    if (!kdf || kdf->kind != json::Kind::Object)
        return std::nullopt;
    const json::Value* name = kdf->find(u"name");
    if (!name || name->kind != json::Kind::String || name->text != u"scrypt")
        return std::nullopt;
    const auto n = costNumber(kdf->find(u"n"));
    const auto r = costNumber(kdf->find(u"r"));
    const auto p = costNumber(kdf->find(u"p"));
    if (!n || !r || !p)
        return std::nullopt;
    Lock read;
    read.cost = scrypt::Cost{*n, std::uint32_t(*r), std::uint32_t(*p)};
    if (!isReadableCost(read.cost))
        return std::nullopt;
    const json::Value* salt = kdf->find(u"salt");
    if (!salt || salt->kind != json::Kind::String)
        return std::nullopt;
    auto saltBytes = strictBase64(salt->text, 1024);
    if (!saltBytes)
        return std::nullopt;
    read.salt = std::move(*saltBytes);
    auto key = readSealedBytes(lock->find(u"key"));
    if (!key)
        return std::nullopt;
    read.key = std::move(*key);
    return read;
}

base::Result<json::Value> unseal(const json::Value& head, QByteArrayView passphrase, bool given,
                                 const KeyMaker& derive, std::stop_token stop)
{
    if (given && passphrase.isEmpty())
        return fileError("passphrase_needed", "This file is encrypted. Enter the passphrase it was made with.");
    const auto lock = readLock(head.find(u"lock"));
    if (!lock || !given)
        return wrongPassphrase();
    auto passphraseKey = derive(passphrase, lock->salt, lock->cost, stop);
    if (!passphraseKey)
        return passphraseKey.error();
    auto dataKeyBytes = passphraseKey.value().open(lock->key.nonce, lock->key.data, dataKeyLabel);
    if (!dataKeyBytes)
        return dataKeyBytes.error().is("devozid:does_not_open") ? wrongPassphrase() : dataKeyBytes.error();
    if (dataKeyBytes.value().used() != SecretKey::size)
        return damagedKey();
    SecretKey dataKey;
    std::copy_n(dataKeyBytes.value().view().data(), SecretKey::size, dataKey.bytes.data());
    const auto sealed = readSealedBytes(head.find(u"sealed"));
    if (!sealed)
        return damagedKey();
    auto plain = dataKey.open(sealed->nonce, sealed->data, contentLabel);
    if (!plain)
        return plain.error().is("devozid:does_not_open") ? damagedKey() : plain.error();
    const auto length = json::utf8Length(plain.value().view());
    if (!length)
        return damagedKey();
    if (*length > mostContentCharacters)
        return tooLarge();
    auto read = json::read(plain.value().view());
    if (!read)
        return damagedKey();
    if (read.value().kind != json::Kind::Object)
        return fileError("damaged", "The file is damaged: what is in it is not what Zorv writes");
    return std::move(read).value();
}

base::Result<Content> open(QByteArrayView file, QByteArrayView passphrase, bool given, const KeyMaker& derive,
                           std::stop_token stop)
{
    auto head = readHead(file);
    if (!head)
        return head.error();
    if (!head.value().sealed) {
        Content content = readContent(head.value().object, false, nullptr);
        wipeStrings(head.value().object);
        return content;
    }
    auto opened = unseal(head.value().object, passphrase, given, derive, stop);
    if (!opened)
        return opened.error();
    Content content = readContent(opened.value(), true, nullptr);
    wipeStrings(opened.value());
    return content;
}

base::Result<Content> openOnThread(QByteArrayView file, const std::optional<base::WipedBytes>& passphrase,
                                   const KeyMaker& derive, std::stop_token stop)
{
    return open(file, passphrase ? passphrase->view() : QByteArrayView(), passphrase.has_value(), derive,
                std::move(stop));
}

KeyMaker systemDerive()
{
    return [](QByteArrayView passphrase, QByteArrayView salt, const scrypt::Cost& cost,
              std::stop_token stop) -> base::Result<SecretKey> {
        SecretKey key;
        auto made = scrypt::derive(passphrase, salt, cost, std::span<char>(key.bytes.data(), SecretKey::size),
                                   std::move(stop), scrypt::systemMemory());
        if (!made)
            return made.error();
        return key;
    };
}

} // namespace zorv::core::exchange
