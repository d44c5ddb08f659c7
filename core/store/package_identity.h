#pragma once

class QString;

namespace zorv::core {

// The package family name of the running process; empty when it was not installed as a
// package. The start-at-sign-in switch and the updates tell the two kinds of copy apart by it.
QString packageFamilyName();

} // namespace zorv::core
