#pragma once

#include <QString>
#include <QStringView>

// Where the tests and benchmarks find this build's own files: the source tree (its fake peers,
// fixtures and tools) and the program. Only build_paths.cpp is compiled with those folders, so
// that every other test compiles alike in any clone of the tree, and the compiler cache serves
// a fresh clone (CI's) from the work of another.
namespace zorv::test {

// The source tree's folder with inside ("/tests/peers/ws_peer.py") after it.
QString sourcePath(QStringView inside = {});
// The program as this build makes it.
QString programPath();
// Its setup program (zorv-setup) as this build makes it.
QString setupProgramPath();
// The list of every program and library this build makes, one file a line.
QString madeBinariesList();

} // namespace zorv::test
