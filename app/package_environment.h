#pragma once

namespace zorv::ui {

// Before the package self test makes its application object: every variable that could change
// how Qt, QML or the program load ("QT_", "QML", "QSG_", "QV4_" and "ZORV_" at the start of its
// name, letter case aside) is removed from the process's environment, QML's disk cache is
// switched off and PATH holds only the system's own folders, so that the test checks the copy
// as it was shipped and not as this shell would run it.
void cleanPackageEnvironment();

} // namespace zorv::ui
