#include "feed_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace zorv::test {

struct FeedSigner::Key {
    EVP_PKEY* pair = nullptr;
    ~Key() { EVP_PKEY_free(pair); }
};

FeedSigner::FeedSigner() : key(std::make_unique<Key>())
{
    key->pair = EVP_EC_gen("P-256");
    unsigned char point[65];
    size_t length = 0;
    if (!key->pair
        || EVP_PKEY_get_octet_string_param(key->pair, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1
        || length != 65 || point[0] != 0x04)
        throw std::runtime_error("no P-256 key");
    pointXY = QByteArray(reinterpret_cast<const char*>(point + 1), 64);
}

FeedSigner::~FeedSigner() = default;

QByteArray FeedSigner::sign(QByteArrayView bytes) const
{
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &digestLength, EVP_sha256(), nullptr);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pair, nullptr);
    unsigned char der[80];
    size_t derLength = sizeof der;
    const bool signedIt = context && EVP_PKEY_sign_init(context) == 1
        && EVP_PKEY_sign(context, der, &derLength, digest, sizeof digest) == 1;
    EVP_PKEY_CTX_free(context);
    if (!signedIt)
        throw std::runtime_error("not signed");
    const unsigned char* at = der;
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &at, long(derLength));
    QByteArray rs(64, 0);
    auto* out = reinterpret_cast<unsigned char*>(rs.data());
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), out, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), out + 32, 32);
    ECDSA_SIG_free(signature);
    return rs;
}

QByteArray FeedSigner::document(QByteArrayView payload) const
{
    QByteArray text("{\"payload\":\"");
    text.append(payload.toByteArray().toBase64()).append("\",\"signature\":\"");
    return text.append(sign(payload).toBase64()).append("\"}");
}

} // namespace zorv::test
