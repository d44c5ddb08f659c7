#include "platform/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace zorv::platform {

namespace {

template <typename T, void (*release)(T*)>
struct Releaser {
    void operator()(T* p) const { release(p); }
};
template <typename T, void (*release)(T*)>
using Held = std::unique_ptr<T, Releaser<T, release>>;

using Key = Held<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Held<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Signature = Held<ECDSA_SIG, ECDSA_SIG_free>;
using Number = Held<BIGNUM, BN_free>;

// The public key of the uncompressed point 0x04, X, Y on P-256; the system checks that the
// point lies on the curve.
Key publicKeyOf(const unsigned char* publicKey64)
{
    unsigned char point[65];
    point[0] = 0x04;
    for (int i = 0; i < 64; ++i)
        point[i + 1] = publicKey64[i];
    char group[] = "P-256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1)
        return nullptr;
    Key key(made);
    KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return key;
}

// The DER form of the signature r, s that the system's verification takes.
QByteArray derOf(const unsigned char* signature64)
{
    Signature signature(ECDSA_SIG_new());
    Number r(BN_bin2bn(signature64, 32, nullptr));
    Number s(BN_bin2bn(signature64 + 32, 32, nullptr));
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1)
        return {};
    r.release();
    s.release();
    const int size = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_ECDSA_SIG(signature.get(), &out) == size ? der : QByteArray();
}

} // namespace

bool ecdsaP256Verify(const unsigned char* publicKey64, const unsigned char* digest32,
                     const unsigned char* signature64)
{
    const Key key = publicKeyOf(publicKey64);
    const QByteArray der = derOf(signature64);
    if (!key || der.isEmpty())
        return false;
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    return context && EVP_PKEY_verify_init(context.get()) == 1
        && EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(der.constData()),
                           size_t(der.size()), digest32, 32)
        == 1;
}

} // namespace zorv::platform
