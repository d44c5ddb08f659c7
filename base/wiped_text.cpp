#include "base/wiped_text.h"

#include "base/wipe.h"

#include <QString>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zorv::base {

WipedText::WipedText(QString& text)
{
    if (!text.isEmpty()) {
        units = static_cast<char16_t*>(std::calloc(size_t(text.size()), sizeof(char16_t)));
        if (units) {
            std::memcpy(units, text.utf16(), size_t(text.size()) * sizeof(char16_t));
            length_ = text.size();
        }
    }
    wipe(text);
    text = QString();
}

WipedText::~WipedText()
{
    release();
}

WipedText::WipedText(WipedText&& other) noexcept
    : units(std::exchange(other.units, nullptr)), length_(std::exchange(other.length_, 0))
{
}

WipedText& WipedText::operator=(WipedText&& other) noexcept
{
    if (this != &other) {
        release();
        units = std::exchange(other.units, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void WipedText::release() noexcept
{
    if (units) {
        wipe(units, qint64(length_) * qint64(sizeof(char16_t)));
        std::free(units);
    }
    units = nullptr;
    length_ = 0;
}

} // namespace zorv::base
