#pragma once

#include <QString>

namespace zorv::core {

// How this copy was installed: `portable` a tarball unpacked wherever the user chose; `setup`
// the user's own install made by the setup program (it leaves the install marker in the
// program's folder).
enum class Packaging : int { portable = 1, setup = 2 };

// The processor whose release a copy runs or asks for.
enum class Processor : int { x64 = 0, arm64 = 1 };

// "portable", "setup".
QString packagingWord(Packaging packaging);
// "x64", "arm64".
QString processorWord(Processor processor);

// The word a feed names its release's platform by: "linux-", the processor's word, "-" and
// the packaging's word, from "linux-arm64-portable" to "linux-x64-setup".
QString platformWord(Processor target, Packaging packaging);

// How the path of the package a feed offers must end (compared ignoring case): ".tar.gz" for
// `portable`, "-setup.tar.gz" for `setup`.
QString packageEnding(Packaging packaging);

// The one file a download folder holds, named by the packaging: "zorv.tar.gz",
// "zorv-setup.tar.gz".
QString packageFileName(Packaging packaging);

// The feed file a copy asks for, a name beside the base feed address: "stable-", the
// platform word and ".json", so that every platform word has its own signed document.
QString feedFileName(Processor target, Packaging packaging);

} // namespace zorv::core
