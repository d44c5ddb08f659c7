#include "platform/sha256_stream.h"

#include <openssl/evp.h>

namespace zorv::platform {

struct Sha256Stream::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : context(std::make_unique<Context>())
{
    reset();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::reset()
{
    failed = !context->md || EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) != 1;
}

bool Sha256Stream::add(QByteArrayView bytes)
{
    if (!failed && !bytes.isEmpty())
        failed = EVP_DigestUpdate(context->md, bytes.data(), size_t(bytes.size())) != 1;
    return !failed;
}

QByteArray Sha256Stream::digest() const
{
    if (failed)
        return {};
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    const bool done = copy && EVP_MD_CTX_copy_ex(copy, context->md) == 1
                      && EVP_DigestFinal_ex(copy, reinterpret_cast<unsigned char*>(digest.data()), &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!done)
        return {};
    digest.truncate(length);
    return digest;
}

} // namespace zorv::platform
