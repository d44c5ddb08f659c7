#pragma once

#include <string>

class QString;

namespace zorv::base {

// A failure: a short ASCII code that code compares byte for byte ("timeout",
// "devozid:tls_damaged", "json:not_json") and whole sentences in UTF-8 for the user.
// Codes come in families: "devozid:" for program-level failures, "json:" for the JSON
// reader, plain words for device and transport failures shared with the wall's states,
// and storage-area words ("secrets", "settings", "profile", "auto_start", "unreadable").
struct Error {
    std::string code;
    std::string message;

    Error() = default;
    Error(const char* code, const char* message);
    Error(std::string code, std::string message) noexcept;
    // Both texts converted to UTF-8; the message is as a rule translated first.
    Error(const QString& code, const QString& message);

    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    // A moved-from Error holds two empty texts.
    Error(Error&& other) noexcept;
    Error& operator=(Error&& other) noexcept;

    QString codeText() const;
    QString messageText() const;
    bool is(const char* someCode) const { return code == someCode; }

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace zorv::base
