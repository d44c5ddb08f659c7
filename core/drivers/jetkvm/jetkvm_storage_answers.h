#pragma once

#include "base/error.h"
#include "core/wall/media_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorv::core {

class RememberedDigests;

namespace json {
struct Value;
}

// Readers of a JetKVM's answers about its own storage ("listStorageFiles",
// "getVirtualMediaState", "getStorageSpace", "startStorageFileUpload") and the failures its
// media and upload steps share. The readers never fail: a field of the wrong kind counts as
// not given, and what cannot be read is carried as a mark of its own for the caller to judge.
// GUI thread (the digest memory has no lock).
namespace jetkvm {

// The most images a listing takes.
inline constexpr int mostImages = 2000;

// A listed file's size and a number standing for its creation stamp.
struct SizeAndStamp {
    std::optional<std::int64_t> size;
    std::optional<double> stamp;

    friend bool operator==(const SizeAndStamp&, const SizeAndStamp&) = default;
};

using Entries = QHash<QString, SizeAndStamp>;

// The listing of the JetKVM's storage.
struct Files {
    QList<MediaImage> images; // in imageOrder, at most mostImages
    int leftOut = 0;          // listed files not taken into images
    Entries entries;          // by the file name as listed, for each image taken
    bool whole = true;        // the expected shape, and no file dropped for the limit or its name's kind
};

// The storage's bytes used and free.
struct Space {
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> free;
};

// The JetKVM's answer that opens an upload.
struct Started {
    std::optional<QString> channel; // the upload's data channel label
    bool fromZero = false;          // nothing of the file was uploaded before
};

// 1 to 200 ASCII letters, digits and " _.,+()[]~-", neither beginning nor ending with a
// space, full stop or comma.
bool isImageName(const QString& text);

Files readFiles(const json::Value& answer, const RememberedDigests& memory, const QString& storageKey);
// None when nothing is mounted.
std::optional<MountedMedia> readMounted(const json::Value& answer, const Entries& entries,
                                        const RememberedDigests& memory, const QString& storageKey);
Space readSpace(const json::Value& answer);
Started readStarted(const json::Value& answer);

// The mount comes from the JetKVM's own storage.
bool fromStorage(const json::Value& answer);
// 16 lower-case hexadecimal digits that stand for a mount for the life of this process and
// tell nothing of its address or file.
QString mountKey(const json::Value& answer);
// The listing's order: case-folded names, a complete image before a partial one of the same.
bool imageOrder(const MediaImage& a, const MediaImage& b);
// What the JetKVM's virtual media offer.
MediaOffers mediaOffer(bool restart);

// "bad_response": the listing was not read whole, so `what` cannot be told.
base::Error listNotWhole(const QString& what);
// "bad_response": the drive's state was not read.
base::Error driveNotRead();
// A media step's failure as the user sees it: a dropped line says it was not done.
base::Error mediaFailure(const base::Error& error);

} // namespace jetkvm

} // namespace zorv::core
