#pragma once

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// "devozid:crypto": the system's cryptography refused or failed.
base::Error cryptoError();
// "devozid:does_not_open": sealed bytes that this key, nonce and data do not open.
base::Error doesNotOpenError();

} // namespace zorv::core
