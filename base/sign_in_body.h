#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <initializer_list>
#include <span>

class QByteArray;

namespace zorv::base {

// One field of a sign-in body. Both views must outlive the call that writes the body.
struct BodyField {
    QByteArrayView name; // written as it stands in a form body, JSON-escaped in a JSON body
    QStringView value;
};

// Bodies are measured first and then written into an array of exactly their size, so the
// secret they carry is never left behind by a reallocation. Fields keep the order given.

// {"name":"value",...} with no white space; JSON escapes for control characters, quotation
// marks and backslashes; a surrogate without its partner is written as \uXXXX.
QByteArray jsonBody(std::span<const BodyField> fields);
QByteArray jsonBody(std::initializer_list<BodyField> fields);

// name=value&... with the names as they stand and the values' UTF-8 percent-encoded (all but
// letters, digits and - . _ ~; a space is %20); a surrogate without its partner is left out.
QByteArray formBody(std::span<const BodyField> fields);
QByteArray formBody(std::initializer_list<BodyField> fields);

} // namespace zorv::base
