#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>



namespace zorv::core {

// The root address of a Zorv server from what the user typed: scheme http or https, a host,
// no user information, no path beyond "/"; answered with the path "/" and no query or
// fragment. A text without "://" is taken as https. Refusals are "invalid" with a sentence.
base::Result<QUrl> serverRoot(const QString& typed);

} // namespace zorv::core
