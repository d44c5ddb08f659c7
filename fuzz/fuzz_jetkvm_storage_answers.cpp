// One answer of a JetKVM about its storage, read as JSON and then by the listing, mounted-media,
// space and upload-start readers: whatever it holds, what they take keeps the bounds and the
// order the media box and the upload rely on.
#include "core/drivers/jetkvm/jetkvm_storage_answers.h"
#include "core/json/json_value.h"
#include "core/wall/remembered_digests.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

using namespace zorv::core;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

constexpr std::int64_t mostFileBytes = std::int64_t(1) << 50;
constexpr std::int64_t mostSpaceBytes = std::int64_t(1) << 60;

bool isLowerHex(const QString& text)
{
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

void checkFiles(const jetkvm::Files& files)
{
    check(files.images.size() <= jetkvm::mostImages && files.leftOut >= 0);
    check(files.entries.size() <= files.images.size());
    for (qsizetype i = 0; i < files.images.size(); ++i) {
        const MediaImage& image = files.images[i];
        check(jetkvm::isImageName(image.name) && image.where.isEmpty());
        check(image.id == (image.partial ? image.name + u".incomplete" : image.name));
        // A name listed twice keeps the later entry; each image keeps its own size.
        check(files.entries.contains(image.id));
        check(!image.size || (*image.size >= 0 && *image.size <= mostFileBytes));
        check(!image.partial || image.sha256.isEmpty());
        if (i > 0)
            check(!jetkvm::imageOrder(image, files.images[i - 1]));
    }
}

void checkMounted(const json::Value& answer, const std::optional<MountedMedia>& mounted)
{
    check(mounted.has_value() == (answer.kind != json::Kind::Null));
    if (!mounted)
        return;
    check(!mounted->image.isEmpty() && !mounted->name.isEmpty() && mounted->name.size() <= 200);
    check(mounted->drive.isEmpty() || mounted->drive == u"cd" || mounted->drive == u"disk");
    check(mounted->where.isEmpty() && mounted->by.isEmpty() && !mounted->first && !mounted->at);
    // A name it read, or a marker no image name can be: "(...)/" and perhaps a key after it.
    const QString& image = mounted->image;
    check(jetkvm::isImageName(image) || (image.startsWith(u'(') && image.contains(u")/")));
    check(image.size() <= 200 || image.startsWith(u'('));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto answer = json::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!answer)
        return 0;
    RememberedDigests memory;
    const QString key = QStringLiteral("jetkvm:00112233445566778899aabbccddeeff");
    memory.remember(key, QStringLiteral("a.iso"), QString(64, u'a'), 10, std::nullopt);

    const jetkvm::Files files = jetkvm::readFiles(*answer, memory, key);
    checkFiles(files);
    checkMounted(*answer, jetkvm::readMounted(*answer, files.entries, memory, key));

    const QString mountKey = jetkvm::mountKey(*answer);
    check(mountKey.size() == 16 && isLowerHex(mountKey));
    check(!jetkvm::fromStorage(*answer) || answer->kind == json::Kind::Object);

    const jetkvm::Space space = jetkvm::readSpace(*answer);
    check(!space.used || (*space.used >= 0 && *space.used <= mostSpaceBytes));
    check(!space.free || (*space.free >= 0 && *space.free <= mostSpaceBytes));

    const jetkvm::Started started = jetkvm::readStarted(*answer);
    check(!started.channel || (started.fromZero && started.channel->size() == 43));
    return 0;
}
