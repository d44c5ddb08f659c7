#pragma once

#include <QtGlobal>

namespace zorv::setup {

// A descriptor closed at the end of its scope.
struct Descriptor {
    int number = -1;
    explicit Descriptor(int number) : number(number) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Writes the bytes whole to the descriptor, again where the system took part of them; false
// when it took none (errno says why).
bool writeAll(int to, const char* bytes, qint64 size);

} // namespace zorv::setup
