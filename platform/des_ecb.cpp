#include "platform/crypto.h"

// The low-level DES calls take a key without checking its parity, as the VNC answer needs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>

namespace zorv::platform {

bool desEcbEncrypt16(const unsigned char* key8, unsigned char* block16)
{
    DES_cblock key;
    for (int i = 0; i < 8; ++i)
        key[i] = key8[i];
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    for (int half = 0; half < 2; ++half) {
        DES_cblock in, out;
        for (int i = 0; i < 8; ++i)
            in[i] = block16[half * 8 + i];
        DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
        for (int i = 0; i < 8; ++i)
            block16[half * 8 + i] = out[i];
        OPENSSL_cleanse(in, sizeof in);
        OPENSSL_cleanse(out, sizeof out);
    }
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(key, sizeof key);
    return true;
}

} // namespace zorv::platform
