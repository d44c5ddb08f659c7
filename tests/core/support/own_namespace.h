#pragma once

#include <QString>

namespace zorv::test {

// Runs this test program's test function `function` (with its data row, "function:row") again
// inside user and network namespaces of its own, with `insideWord` set in its environment, and
// waits for it. Empty when it passed; "skip: " and why where the machine refuses the
// namespaces; else what it said.
QString runInANamespace(const char* insideWord, const QString& function);

} // namespace zorv::test
