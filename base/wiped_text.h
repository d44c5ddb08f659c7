#pragma once

#include <QStringView>

class QString;

namespace zorv::base {

// A UTF-16 text for secrets, in a block of its own that is zeroed before it is freed (on
// destruction and on move-assignment). Move-only; a moved-from text is empty.
class WipedText {
public:
    WipedText() noexcept = default;
    // Takes the text's units: copies them into its own block, zeroes the string's units in
    // place when its buffer is its own (see wipe), and leaves the string empty.
    explicit WipedText(QString& text);
    ~WipedText();

    WipedText(WipedText&& other) noexcept;
    WipedText& operator=(WipedText&& other) noexcept;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    QStringView view() const { return QStringView(units, length_); }
    qsizetype length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }

private:
    void release() noexcept;

    char16_t* units = nullptr;
    qsizetype length_ = 0;
};

} // namespace zorv::base
