#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace zorv::test {

// The JSON object written in a test; a fixture that is no JSON object stops the test program.
QJsonObject jsonObjectOf(const QByteArray& json);

} // namespace zorv::test
