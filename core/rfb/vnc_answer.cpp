#include "core/rfb/vnc_answer.h"

#include "base/result.h"
#include "base/wiped_bytes.h"
#include "base/wiped_text.h"
#include "platform/crypto.h"

#include <QCoreApplication>

namespace zorv::rfb {

namespace {

base::Error cryptoFailed()
{
    return base::Error(QStringLiteral("devozid:crypto"),
                       QCoreApplication::translate("Vnc", "The system could not make the answer to the VNC server's challenge."));
}

} // namespace

void vncKey(const char* password, qsizetype length, std::uint8_t* key8)
{
    for (int i = 0; i < 8; ++i) {
        std::uint8_t b = i < length ? std::uint8_t(password[i]) : 0;
        std::uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1u << bit))
                reversed |= std::uint8_t(0x80u >> bit);
        key8[i] = reversed;
    }
}

base::Result<VncAnswer> vncAnswer(QByteArrayView passwordUtf8, const VncAnswer& challenge)
{
    base::WipedBytes key(8);
    if (key.capacity() != 8)
        return cryptoFailed();
    key.setUsed(8);
    vncKey(passwordUtf8.data(), passwordUtf8.size(), reinterpret_cast<std::uint8_t*>(key.data()));
    VncAnswer block = challenge;
    if (!platform::desEcbEncrypt16(reinterpret_cast<const unsigned char*>(key.data()), block.data()))
        return cryptoFailed();
    return block;
}

base::Result<VncAnswer> vncPasswordAnswer(const base::WipedText& password, const VncAnswer& challenge)
{
    auto utf8 = base::WipedBytes::utf8Of(password.view());
    if (!utf8)
        return base::Error(QStringLiteral("devozid:not_a_password"),
                           QCoreApplication::translate("Vnc", "The password holds half a character, which no VNC server is sent."));
    return vncAnswer(utf8->view(), challenge);
}

} // namespace zorv::rfb
