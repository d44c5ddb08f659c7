#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <span>

namespace zorv::base {

// A byte buffer for secrets: a block of fixed capacity, allocated zero-filled, that never
// grows or moves (so no copy is left behind by a reallocation) and is zeroed whole before
// it is freed, on destruction and on move-assignment. Move-only.
class WipedBytes {
public:
    // No block: capacity 0, used 0.
    WipedBytes() noexcept = default;
    // A zero-filled block of capacity bytes with used 0. A capacity below 1, or one that
    // cannot be allocated, gives a buffer without a block (capacity 0).
    explicit WipedBytes(qint64 capacity);
    ~WipedBytes();

    WipedBytes(WipedBytes&& other) noexcept;
    WipedBytes& operator=(WipedBytes&& other) noexcept;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    // Copies the bytes at used; false, with nothing written, when they do not fit in the room
    // left. An empty view always fits.
    bool append(QByteArrayView bytes);
    // used becomes count clamped to 0..capacity.
    void setUsed(qint64 count);

    QByteArrayView view() const { return QByteArrayView(block, used_); }
    // The whole block (capacity bytes) for work done in place; null without a block.
    char* data() { return block; }
    qint64 capacity() const { return capacity_; }
    qint64 used() const { return used_; }

    // A copy of bytes in a block one byte larger, so the copy ends in a zero byte.
    static WipedBytes copyOf(QByteArrayView bytes);
    // The text's UTF-8 in a block of 3 * units + 1 bytes; nothing when the text holds a
    // surrogate without its partner.
    static std::optional<WipedBytes> utf8Of(QStringView text);
    // The texts' UTF-8 forms with one zero byte between each two neighbours, in a block of
    // exactly that length + 1. A surrogate without its partner is left out.
    static WipedBytes joined(std::span<const QStringView> texts);
    static WipedBytes joined(std::initializer_list<QStringView> texts)
    {
        return joined(std::span<const QStringView>(texts.begin(), texts.size()));
    }

private:
    void release() noexcept;

    char* block = nullptr;
    qint64 capacity_ = 0;
    qint64 used_ = 0;
};

} // namespace zorv::base
