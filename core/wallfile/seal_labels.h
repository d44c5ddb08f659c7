#pragma once

#include <QByteArrayView>

namespace zorv::core::exchange {

// The associated data of a wall file's two seals, the same for every writer and reader of the
// format (the Zorv server seals and opens with these bytes too): the data key sealed under the
// passphrase key, and the content sealed under the data key.
inline constexpr QByteArrayView dataKeyLabel("zorv-wall-datakey"); // 17 bytes
inline constexpr QByteArrayView contentLabel("zorv-ex1");          // 8 bytes

static_assert(dataKeyLabel.size() == 17 && contentLabel.size() == 8);

} // namespace zorv::core::exchange
