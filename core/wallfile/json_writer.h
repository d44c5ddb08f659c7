#pragma once

#include "base/wiped_bytes.h"

#include <QByteArrayView>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace zorv::core::exchange {

// Writes JSON text into a wiped buffer of at most a fixed room, spread out (a member or element
// a line, two spaces a level) or compact. Every string is written in ASCII: characters outside
// 0x20 to 0x7E become escapes. The buffer starts small and, when full, moves into a wiped block
// twice as large (the block it leaves is zeroed), so a small wall costs no block of the whole
// room. An append beyond the room, or one whose larger block cannot be had, leaves the buffer as
// it was and sets overflowed; writing goes on and only that flag is looked at in the end.
class JsonWriter {
public:
    JsonWriter(qint64 room, bool spread);

    void openObject();
    void closeObject();
    void openArray();
    void closeArray();
    void name(QStringView key);
    void string(QStringView text);
    // A text known to need no escapes (ASCII letters, digits, base64).
    void plain(QByteArrayView text);
    void integer(std::int64_t value);
    // The shortest text that reads back to the same double, with ".0" when it has neither "." nor "e".
    void decimal(double value);
    void boolean(bool value);
    void null();
    void raw(QByteArrayView text);

    bool overflowed() const { return overflow; }
    QByteArrayView view() const { return buffer.view(); }
    base::WipedBytes& bytes() { return buffer; }

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void put(QByteArrayView text);
    bool makeRoom(qint64 wanted);

    qint64 room = 0;
    base::WipedBytes buffer;
    bool spread = false;
    bool overflow = false;
    bool afterName = false;
    std::vector<int> counts;
};

} // namespace zorv::core::exchange
