#include "base/error.h"

#include <QString>

namespace zorv::base {

Error::Error(const char* code, const char* message) : code(code), message(message) {}

Error::Error(std::string code, std::string message) noexcept
    : code(std::move(code)), message(std::move(message))
{
}

Error::Error(const QString& code, const QString& message)
    : code(code.toStdString()), message(message.toStdString())
{
}

Error::Error(Error&& other) noexcept : code(std::move(other.code)), message(std::move(other.message))
{
    other.code.clear();
    other.message.clear();
}

Error& Error::operator=(Error&& other) noexcept
{
    if (this != &other) {
        code = std::move(other.code);
        message = std::move(other.message);
        other.code.clear();
        other.message.clear();
    }
    return *this;
}

QString Error::codeText() const { return QString::fromStdString(code); }

QString Error::messageText() const { return QString::fromStdString(message); }

} // namespace zorv::base
