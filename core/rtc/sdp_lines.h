#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// Small pieces shared by the SDP readers.
namespace zorv::core::sdp {

// The text cut at line feeds, untrimmed (a text ending in a line feed gives an empty last piece).
QList<QByteArrayView> pieces(QByteArrayView text, char separator = '\n');

inline bool isLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every byte of the text passes the test.
template <class Test>
bool every(QByteArrayView text, Test test)
{
    for (char c : text)
        if (!test(c))
            return false;
    return true;
}

// A run of 1 to mostDigits ASCII digits read as a number; nothing for anything else.
std::optional<quint64> decimal(QByteArrayView digits, int mostDigits);

} // namespace zorv::core::sdp
