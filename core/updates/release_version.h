#pragma once

#include <QStringView>

#include <compare>
#include <optional>

namespace zorv::core {

// A release's version: three numbers, each below 65536, compared number by number.
struct ReleaseVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    friend auto operator<=>(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// The version a text names when it is exactly three numbers joined by points, each without
// leading zeros, of at most five digits and below 65536 ("0.2.0", "65535.0.1"); nothing for
// any other text ("1.02.3", "1.2", "1.2.3.4", "1.2.70000", " 1.2.3").
std::optional<ReleaseVersion> releaseVersion(QStringView text);

} // namespace zorv::core
