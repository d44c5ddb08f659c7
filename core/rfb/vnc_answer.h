#pragma once

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace zorv::base {
template <typename T>
class Result;
class WipedText;
} // namespace zorv::base

namespace zorv::rfb {

using VncAnswer = std::array<std::uint8_t, 16>;

// The answer to VNC Authentication: the 16-byte challenge, each 8-byte half encrypted with
// DES (ECB) under a key of the password's first 8 UTF-8 bytes, each with its bits reversed.
// "devozid:not_a_password" for half a surrogate pair, "devozid:crypto" when the system fails.
base::Result<VncAnswer> vncPasswordAnswer(const base::WipedText& password, const VncAnswer& challenge);
base::Result<VncAnswer> vncAnswer(QByteArrayView passwordUtf8, const VncAnswer& challenge);
// The key: byte i is byte i of the password with its bit order reversed, the rest 0.
void vncKey(const char* password, qsizetype length, std::uint8_t* key8);

} // namespace zorv::rfb
