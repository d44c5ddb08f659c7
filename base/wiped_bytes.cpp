#include "base/wiped_bytes.h"

#include "base/utf16_walk.h"
#include "base/wipe.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zorv::base {

WipedBytes::WipedBytes(qint64 capacity)
{
    if (capacity < 1)
        return;
    block = static_cast<char*>(std::calloc(size_t(capacity), 1));
    if (block)
        capacity_ = capacity;
}

WipedBytes::~WipedBytes()
{
    release();
}

WipedBytes::WipedBytes(WipedBytes&& other) noexcept
    : block(std::exchange(other.block, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      used_(std::exchange(other.used_, 0))
{
}

WipedBytes& WipedBytes::operator=(WipedBytes&& other) noexcept
{
    if (this != &other) {
        release();
        block = std::exchange(other.block, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

void WipedBytes::release() noexcept
{
    if (block) {
        wipe(block, capacity_);
        std::free(block);
    }
    block = nullptr;
    capacity_ = 0;
    used_ = 0;
}

bool WipedBytes::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    if (capacity_ - used_ < bytes.size())
        return false;
    std::memcpy(block + used_, bytes.data(), size_t(bytes.size()));
    used_ += bytes.size();
    return true;
}

void WipedBytes::setUsed(qint64 count)
{
    used_ = qBound<qint64>(0, count, capacity_);
}

WipedBytes WipedBytes::copyOf(QByteArrayView bytes)
{
    WipedBytes copy(bytes.size() + 1);
    copy.append(bytes);
    return copy;
}

std::optional<WipedBytes> WipedBytes::utf8Of(QStringView text)
{
    WipedBytes out(3 * text.size() + 1);
    if (!out.block)
        return std::nullopt;
    bool whole = true;
    char* at = out.block;
    utf16::walk(
        text, [&](char32_t point) { utf16::putUtf8(point, [&](char byte) { *at++ = byte; }); },
        [&](char16_t) { whole = false; });
    if (!whole)
        return std::nullopt; // out is zeroed and freed on the way out
    out.used_ = at - out.block;
    return out;
}

WipedBytes WipedBytes::joined(std::span<const QStringView> texts)
{
    qint64 length = texts.empty() ? 0 : qint64(texts.size()) - 1;
    for (QStringView text : texts)
        utf16::walk(text, [&](char32_t point) { length += utf16::utf8Length(point); },
                    [](char16_t) {});
    WipedBytes out(length + 1);
    if (!out.block)
        return out;
    char* at = out.block;
    bool first = true;
    for (QStringView text : texts) {
        if (!first)
            *at++ = '\0';
        first = false;
        utf16::walk(
            text, [&](char32_t point) { utf16::putUtf8(point, [&](char byte) { *at++ = byte; }); },
            [](char16_t) {});
    }
    out.used_ = length;
    return out;
}

} // namespace zorv::base
