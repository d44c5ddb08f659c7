#pragma once

#include <QString>

#include <functional>

namespace zorv::ui {

// Checks that the copy it runs from is whole, without a window: the xcb platform plugin, the
// OpenSSL TLS backend, the brand mark's SVG, the QML module's Main, a Button of its controls.
// On success prints "ZORV_PACKAGE_OK: ..." and answers 0; otherwise logs the first failure as a
// critical message and answers 1. Needs the application object.
int checkPackage();

// The health block a program that asks for the report makes, as POSIX shared memory named
// "/Zorv.Health." and the id: the magic, the reporter's process id, its answer, the claim word,
// the expected package family name (UTF-16, 128 units, empty here: there is no package identity)
// and the expected executable (UTF-16, 32768 units), then the ready and release words.
inline constexpr qsizetype healthBlockBytes = 65816;
inline constexpr quint32 healthMagic = 0x5A524801;
QString healthBlockName(const QString& id);

// Reports the self test's answer to the program that asked: the id must be a braced GUID; the
// block must hold the magic, the empty family name and this executable's path (letter case
// aside); the block is claimed once (a second reporter is refused), the process id and answer
// written, ready set, and the release awaited up to releaseWaitMs. True when released.
bool reportHealth(const QString& id, int answer, const QString& executable, int releaseWaitMs = 30000);

} // namespace zorv::ui
