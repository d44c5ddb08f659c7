#pragma once

#include "base/result.h"

#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>

namespace zorv::core {

// An image file that passed the checks before an upload: its reader (a ReadAhead) and the
// bytes to carry, from the reader's position to its end.
struct UploadReader {
    std::unique_ptr<QIODevice> reader;
    qint64 size = 0;
};

// The checks every driver that uploads images to a device's own storage makes before anything
// is sent, in this order: a usable file reader ("invalid"), not empty ("invalid"), at most
// 16 GB ("too_large"), a good image name ("invalid"), and no other upload under way on the
// device ("busy", naming `underWay`). The reader is put under a ReadAhead unless it is one.
base::Result<UploadReader> checkedUpload(const QString& name, std::unique_ptr<QIODevice> file,
                                         const std::optional<QString>& underWay);

} // namespace zorv::core
