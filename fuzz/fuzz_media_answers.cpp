// One answer body of a Zorv server about virtual media, read by the listing, change, upload and
// upload-under-way readers: whatever it holds, what they take keeps the bounds the media box
// relies on.
#include "core/server/media_answers.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkUploading(const std::optional<zorv::core::MediaUploading>& uploading)
{
    if (!uploading)
        return;
    check(!uploading->name.isEmpty() && uploading->name.size() <= 200);
    check(uploading->size >= 0 && uploading->sent >= 0 && uploading->sent <= uploading->size);
    check(uploading->by.size() <= 80);
}

bool isWord(const QString& word)
{
    return word == u"cd" || word == u"flash" || word == u"disk";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto list = zorv::core::mediaListOf(body); list.ok()) {
        check(list->images.size() <= 2000);
        for (const zorv::core::MediaImage& image : list->images) {
            check(!image.id.isEmpty() && image.id.size() <= 300);
            check(!image.name.isEmpty() && image.name.size() <= 200);
            check(!image.size || *image.size >= 0);
            check(image.sha256.size() <= 64);
        }
        check(list->unseen.size() <= 20 && list->notes.size() <= 20);
        check(list->left_out >= 0);
        check(list->listed.isEmpty() || list->listed.size() == 32);
        for (const QString& word : list->offers.writable)
            check(list->offers.drives.contains(word));
        for (const QString& word : list->offers.drives)
            check(isWord(word) && list->offers.drives.count(word) == 1);
        check(list->offers.where.size() <= 16 && list->served_from.size() <= 300);
        checkUploading(list->uploading);
    }
    if (const auto done = zorv::core::mediaDoneOf(body); done.ok())
        check(done->note.size() <= 600);
    if (const auto uploaded = zorv::core::mediaUploadedOf(body); uploaded.ok())
        check(uploaded->sha256.size() <= 64);
    if (const auto under = zorv::core::uploadUnderWayOf(body); under.ok())
        checkUploading(under.value());
    return 0;
}
