#pragma once

class QByteArray;

namespace zorv::core {

// Whether a value, read as Latin-1, has the shape of a session token or cookie value:
// 1 to 512 characters, each a letter, a digit or one of . _ ~ + / = -.
bool isTokenShaped(const QByteArray& value);

} // namespace zorv::core
