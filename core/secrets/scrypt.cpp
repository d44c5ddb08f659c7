#include "core/secrets/scrypt.h"

#include "base/error.h"
#include "base/wipe.h"
#include "base/wiped_bytes.h"
#include "platform/fresh_pages.h"
#include "platform/pbkdf2.h"

#include <QByteArray>
#include <QCoreApplication>

#include <bit>
#include <cstring>

namespace zorv::core::scrypt {

static_assert(std::endian::native == std::endian::little,
              "the mixing reads the block's 32-bit words in place");

namespace {

constexpr std::uint64_t mostBytes = 536870912; // 512 MiB
constexpr qsizetype mostText = 65536;

class SystemPages final : public Memory {
public:
    void* allocate(std::uint64_t size) override { return platform::takePages(size); }
    void free(void* block, std::uint64_t size) override { platform::givePages(block, size); }
};

base::Error notACost()
{
    return base::Error(QStringLiteral("devozid:not_a_cost"),
                       QCoreApplication::translate("Exchange", "These are not settings a key can be made with."));
}

base::Error noMemory(std::uint64_t size)
{
    const std::uint64_t mib = (size + 1048575) / 1048576;
    return base::Error(QStringLiteral("devozid:no_memory"),
                       QCoreApplication::translate("Exchange",
                                                   "This PC does not have the memory free that a passphrase's work takes (%1 MB). Close another program and try again.")
                           .arg(mib));
}

base::Error cryptoFailed()
{
    return base::Error(QStringLiteral("devozid:crypto"),
                       QCoreApplication::translate("Exchange", "The system could not do the work a passphrase takes."));
}

base::Error stopped()
{
    return base::Error(QStringLiteral("devozid:stopped"),
                       QCoreApplication::translate("Exchange", "Nobody waits for this any more."));
}

bool costFits(const Cost& cost, std::size_t outLength, QByteArrayView passphrase, QByteArrayView salt)
{
    const std::uint64_t n = cost.n;
    if (n < 2 || !std::has_single_bit(n) || cost.r < 1 || cost.p < 1)
        return false;
    if (cost.r < 4 && n >= (std::uint64_t(1) << (16 * cost.r)))
        return false;
    const std::uint64_t blockBytes = 128 * std::uint64_t(cost.r);
    if (blockBytes > mostBytes)
        return false;
    const std::uint64_t most = mostBytes / blockBytes;
    if (n > most || cost.p > most)
        return false;
    if ((n + cost.p + 2) * blockBytes + 64 > mostBytes)
        return false;
    return outLength >= 1 && outLength <= 64 && passphrase.size() <= mostText && salt.size() <= mostText;
}

inline std::uint32_t turn(std::uint32_t word, int by)
{
    return std::rotl(word, by);
}

// The Salsa20/8 core over the 16 words at b, after b ^= with: the standard's four double
// rounds on a local copy, added back into b. The copy is zeroed before it goes.
inline void salsaXor(std::uint32_t* b, const std::uint32_t* with)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = b[i] ^= with[i];
    for (int round = 0; round < 8; round += 2) {
        x[4] ^= turn(x[0] + x[12], 7);
        x[8] ^= turn(x[4] + x[0], 9);
        x[12] ^= turn(x[8] + x[4], 13);
        x[0] ^= turn(x[12] + x[8], 18);
        x[9] ^= turn(x[5] + x[1], 7);
        x[13] ^= turn(x[9] + x[5], 9);
        x[1] ^= turn(x[13] + x[9], 13);
        x[5] ^= turn(x[1] + x[13], 18);
        x[14] ^= turn(x[10] + x[6], 7);
        x[2] ^= turn(x[14] + x[10], 9);
        x[6] ^= turn(x[2] + x[14], 13);
        x[10] ^= turn(x[6] + x[2], 18);
        x[3] ^= turn(x[15] + x[11], 7);
        x[7] ^= turn(x[3] + x[15], 9);
        x[11] ^= turn(x[7] + x[3], 13);
        x[15] ^= turn(x[11] + x[7], 18);
        x[1] ^= turn(x[0] + x[3], 7);
        x[2] ^= turn(x[1] + x[0], 9);
        x[3] ^= turn(x[2] + x[1], 13);
        x[0] ^= turn(x[3] + x[2], 18);
        x[6] ^= turn(x[5] + x[4], 7);
        x[7] ^= turn(x[6] + x[5], 9);
        x[4] ^= turn(x[7] + x[6], 13);
        x[5] ^= turn(x[4] + x[7], 18);
        x[11] ^= turn(x[10] + x[9], 7);
        x[8] ^= turn(x[11] + x[10], 9);
        x[9] ^= turn(x[8] + x[11], 13);
        x[10] ^= turn(x[9] + x[8], 18);
        x[12] ^= turn(x[15] + x[14], 7);
        x[13] ^= turn(x[12] + x[15], 9);
        x[14] ^= turn(x[13] + x[12], 13);
        x[15] ^= turn(x[14] + x[13], 18);
    }
    for (int i = 0; i < 16; ++i)
        b[i] += x[i];
    std::memset(x, 0, sizeof x);
    // The copy escapes here, so its zeroing stays.
    asm volatile("" : : "r"(x) : "memory");
}

// scryptBlockMix of the 2r sub-blocks at in into out, with t as the running 64-byte value:
// the even results first, then the odd ones.
inline void blockMix(const std::uint32_t* in, std::uint32_t* out, std::uint32_t* t, std::uint32_t r)
{
    std::memcpy(t, in + (2 * r - 1) * 16, 64);
    for (std::uint32_t i = 0; i < 2 * r; i += 2) {
        salsaXor(t, in + i * 16);
        std::memcpy(out + (i / 2) * 16, t, 64);
        salsaXor(t, in + i * 16 + 16);
        std::memcpy(out + (r + i / 2) * 16, t, 64);
    }
}

inline void xorInto(std::uint32_t* into, const std::uint32_t* from, std::size_t words)
{
    for (std::size_t i = 0; i < words; ++i)
        into[i] ^= from[i];
}

// scryptROMix of x (128 r bytes) with the table v and the second buffer y; false when a stop
// was asked before one of its steps.
bool roMix(std::uint32_t* x, std::uint32_t* y, std::uint32_t* t, std::uint32_t* v, std::uint64_t n,
           std::uint32_t r, const std::stop_token& stop)
{
    const std::size_t words = 32 * std::size_t(r);
    std::uint32_t* a = x;
    std::uint32_t* b = y;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (stop.stop_requested())
            return false;
        std::memcpy(v + i * words, a, words * 4);
        blockMix(a, b, t, r);
        std::swap(a, b);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        if (stop.stop_requested())
            return false;
        const std::uint32_t* last = a + (2 * r - 1) * 16;
        const std::uint64_t j = (std::uint64_t(last[0]) | (std::uint64_t(last[1]) << 32)) & (n - 1);
        xorInto(a, v + j * words, words);
        blockMix(a, b, t, r);
        std::swap(a, b);
    }
    if (a != x)
        std::memcpy(x, a, words * 4);
    return true;
}

// The working block, zeroed and given back however the derivation ends.
struct Block {
    Memory& memory;
    void* bytes;
    std::uint64_t size;
    ~Block()
    {
        base::wipe(bytes, qint64(size));
        memory.free(bytes, size);
    }
};

} // namespace

Memory& systemMemory()
{
    static SystemPages pages;
    return pages;
}

std::uint64_t blockSize(const Cost& cost)
{
    return (cost.n + cost.p + 2) * 128 * std::uint64_t(cost.r) + 64;
}

base::Result<void> derive(QByteArrayView passphrase, QByteArrayView salt, const Cost& cost,
                          std::span<char> out, std::stop_token stop, Memory& memory)
{
    if (!costFits(cost, out.size(), passphrase, salt))
        return notACost();
    const std::uint64_t size = blockSize(cost);
    void* bytes = memory.allocate(size);
    if (!bytes)
        return noMemory(size);
    Block block{memory, bytes, size};

    const std::size_t words = 32 * std::size_t(cost.r);
    auto* v = static_cast<std::uint32_t*>(bytes);
    std::uint32_t* x = v + cost.n * words;
    std::uint32_t* y = x + words;
    std::uint32_t* t = y + words;
    std::uint32_t* b = t + 16;
    const qint64 bBytes = qint64(cost.p) * qint64(words) * 4;

    const base::WipedBytes password = base::WipedBytes::copyOf(passphrase);
    const QByteArray saltCopy = salt.toByteArray();
    if (!platform::pbkdf2Sha256(password.view(), saltCopy, 1, reinterpret_cast<char*>(b), bBytes))
        return cryptoFailed();
    for (std::uint32_t i = 0; i < cost.p; ++i) {
        std::uint32_t* bi = b + std::size_t(i) * words;
        std::memcpy(x, bi, words * 4);
        if (!roMix(x, y, t, v, cost.n, cost.r, stop))
            return stopped();
        std::memcpy(bi, x, words * 4);
    }
    if (!platform::pbkdf2Sha256(password.view(), QByteArrayView(reinterpret_cast<const char*>(b), bBytes), 1,
                                out.data(), qint64(out.size()))) {
        base::wipe(out.data(), qint64(out.size()));
        return cryptoFailed();
    }
    return {};
}

} // namespace zorv::core::scrypt
