#include "tests/build_paths.h"

namespace zorv::test {

QString sourcePath(QStringView inside)
{
    return QStringLiteral(ZORV_SOURCE_DIR) + inside;
}

QString programPath()
{
    return QStringLiteral(ZORV_PROGRAM);
}

QString setupProgramPath()
{
    return QStringLiteral(ZORV_SETUP_PROGRAM);
}

QString madeBinariesList()
{
    return QStringLiteral(ZORV_MADE_BINARIES);
}

} // namespace zorv::test
