#pragma once

#include "base/result.h"

#include <QByteArrayView>

#include <cstdint>
#include <span>
#include <stop_token>

namespace zorv::core::scrypt {

// The cost of a derivation: RFC 7914's N, r and p. The program's own is 2^17, 8, 1.
struct Cost {
    std::uint64_t n = 131072;
    std::uint32_t r = 8;
    std::uint32_t p = 1;
};

// The giver of the one working block of a derivation.
class Memory {
public:
    virtual ~Memory() = default;
    // A writable block of size bytes; null when it cannot be had (never throws for that).
    virtual void* allocate(std::uint64_t size) = 0;
    // Gives back a block with the size it was allocated with.
    virtual void free(void* block, std::uint64_t size) = 0;
};

// Fresh pages from the system, for the whole process; made on first use, from any thread.
Memory& systemMemory();

// The working block a cost takes: (N + p + 2) x 128 r + 64 bytes.
std::uint64_t blockSize(const Cost& cost);

// scrypt (RFC 7914) of the passphrase over the salt into out (1 to 64 bytes). Refuses, with
// "devozid:not_a_cost" and nothing allocated, an N that is not a power of two above 1, r or p
// of 0, N at or above 2^(16 r) for r below 4, a working block above 512 MiB, an output out of
// bounds and a passphrase or salt over 65536 bytes. No block: "devozid:no_memory". A stop
// asked through the token ends the work before its next mixing step with "devozid:stopped".
// Every way out zeroes the working block before it is given back. Any thread; several at
// once, each with a block of its own.
base::Result<void> derive(QByteArrayView passphrase, QByteArrayView salt, const Cost& cost,
                          std::span<char> out, std::stop_token stop, Memory& memory);

} // namespace zorv::core::scrypt
