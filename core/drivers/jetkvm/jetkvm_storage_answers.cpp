#include "core/drivers/jetkvm/jetkvm_storage_answers.h"

#include "core/json/json_short_text.h"
#include "core/json/json_value.h"
#include "core/secrets/random_bytes.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zorv::core::jetkvm {

namespace {

constexpr std::int64_t mostFileBytes = std::int64_t(1) << 50;
constexpr std::int64_t mostSpaceBytes = std::int64_t(1) << 60;
constexpr int stampTextLimit = 60;
constexpr int mountedNameLimit = 200;
constexpr QStringView incomplete = u".incomplete";

const json::Value* member(const json::Value& object, QStringView key)
{
    return object.kind == json::Kind::Object ? object.find(key) : nullptr;
}

bool isText(const json::Value* value, QStringView text)
{
    return value && value->kind == json::Kind::String && value->text == text;
}

// A count of bytes: a finite whole number from 0 to `most`.
std::optional<std::int64_t> byteCount(const json::Value* value, std::int64_t most)
{
    if (!value || value->kind != json::Kind::Number)
        return std::nullopt;
    const double x = value->number;
    if (!std::isfinite(x) || x < 0 || std::trunc(x) != x || x > double(most))
        return std::nullopt;
    return std::int64_t(x);
}

// The first 6 bytes of the SHA-256 of the stamp's one-line text, as a number.
std::optional<double> stampOf(const json::Value* value)
{
    const QString text = value ? json::shortText(*value, stampTextLimit) : QString();
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    std::uint64_t number = 0;
    for (int i = 0; i < 6; ++i)
        number = (number << 8) | std::uint8_t(digest[i]);
    return double(number);
}

// The process's own key for mountKey, made once.
const QByteArray& mountKeySecret()
{
    static const QByteArray secret = [] {
        std::array<char, 32> bytes{};
        if (!randomBytes(bytes.data(), qint64(bytes.size())))
            QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }();
    return secret;
}

QByteArray pieceOf(const json::Value* value)
{
    if (!value)
        return QByteArrayLiteral("-");
    if (value->kind == json::Kind::String)
        return 't' + value->text.toUtf8();
    if (value->kind == json::Kind::Number) {
        std::array<char, 40> digits{};
        const int length = std::snprintf(digits.data(), digits.size(), "%.17g", value->number);
        return 'n' + QByteArray(digits.data(), std::clamp(length, 0, int(digits.size()) - 1));
    }
    return QByteArrayLiteral("?");
}

QString digestOf(const RememberedDigests& memory, const QString& key, const QString& name, const SizeAndStamp& entry)
{
    return memory.recall(key, name, entry.size, entry.stamp);
}

} // namespace

bool isImageName(const QString& text)
{
    static const QRegularExpression rule(QStringLiteral(
        "\\A[A-Za-z0-9_+()\\[\\]~-](?:[A-Za-z0-9 _.,+()\\[\\]~-]{0,198}[A-Za-z0-9_+()\\[\\]~-])?\\z"));
    return rule.match(text).hasMatch();
}

Files readFiles(const json::Value& answer, const RememberedDigests& memory, const QString& storageKey)
{
    Files files;
    const json::Value* listed = member(answer, u"files");
    if (!listed || listed->kind != json::Kind::Array) {
        files.whole = false;
        return files;
    }
    for (const json::Value& element : listed->items) {
        const json::Value* filename = member(element, u"filename");
        const bool named = filename && filename->kind == json::Kind::String;
        const bool full = files.images.size() >= mostImages;
        if (!named || full)
            files.whole = false;
        const QString name = named ? filename->text : QString();
        const bool partial = name.endsWith(incomplete);
        const QString imageName = partial ? name.chopped(incomplete.size()) : name;
        if (!named || full || !isImageName(imageName)) {
            ++files.leftOut;
            continue;
        }
        const SizeAndStamp entry{byteCount(member(element, u"size"), mostFileBytes),
                                 stampOf(member(element, u"createdAt"))};
        files.entries.insert(name, entry);
        MediaImage image;
        image.id = name;
        image.name = imageName;
        image.size = entry.size;
        image.partial = partial;
        if (!partial)
            image.sha256 = digestOf(memory, storageKey, imageName, entry);
        files.images.append(image);
    }
    std::stable_sort(files.images.begin(), files.images.end(), imageOrder);
    return files;
}

std::optional<MountedMedia> readMounted(const json::Value& answer, const Entries& entries,
                                        const RememberedDigests& memory, const QString& storageKey)
{
    if (answer.kind == json::Kind::Null)
        return std::nullopt;
    if (answer.kind != json::Kind::Object)
        return unreadMounted(QStringLiteral("what is in its drive, which the JetKVM does not say in a shape Zorv reads"));
    const json::Value* source = member(answer, u"source");
    const bool storage = isText(source, u"Storage");
    const bool address = isText(source, u"HTTP");
    const bool browser = isText(source, u"WebRTC");
    if (!storage && !address && !browser)
        return unreadMounted(QStringLiteral("what is in its drive, which the JetKVM does not say where it comes from"));

    MountedMedia mounted;
    const json::Value* mode = member(answer, u"mode");
    if (isText(mode, u"CDROM"))
        mounted.drive = QStringLiteral("cd");
    else if (isText(mode, u"Disk"))
        mounted.drive = QStringLiteral("disk");
    mounted.read_only = true;
    if (address) {
        mounted.image = QStringLiteral("(an address)/") + mountKey(answer);
        mounted.name = QStringLiteral("an image from an address, mounted at the JetKVM's own page");
        return mounted;
    }
    if (browser) {
        mounted.image = QStringLiteral("(a browser)/") + mountKey(answer);
        mounted.name = QStringLiteral("an image from a browser, mounted at the JetKVM's own page");
        return mounted;
    }
    const json::Value* filename = member(answer, u"filename");
    if (filename && filename->kind == json::Kind::String && isImageName(filename->text)) {
        mounted.image = filename->text;
        mounted.name = filename->text;
        if (const auto entry = entries.constFind(filename->text); entry != entries.constEnd())
            mounted.sha256 = digestOf(memory, storageKey, filename->text, *entry);
        return mounted;
    }
    mounted.image = unreadNameMarker(mountKey(answer));
    mounted.name = filename ? json::shortText(*filename, mountedNameLimit) : QString();
    if (mounted.name.isEmpty())
        mounted.name = QStringLiteral("an image");
    return mounted;
}

Space readSpace(const json::Value& answer)
{
    return Space{byteCount(member(answer, u"bytesUsed"), mostSpaceBytes),
                 byteCount(member(answer, u"bytesFree"), mostSpaceBytes)};
}

Started readStarted(const json::Value& answer)
{
    static const QRegularExpression channelRule(QStringLiteral(
        "\\Aupload_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    Started started;
    const json::Value* before = member(answer, u"alreadyUploadedBytes");
    started.fromZero = before && before->kind == json::Kind::Number && before->number == 0;
    if (!started.fromZero)
        return started;
    const json::Value* channel = member(answer, u"dataChannel");
    if (channel && channel->kind == json::Kind::String && channelRule.match(channel->text).hasMatch())
        started.channel = channel->text;
    return started;
}

bool fromStorage(const json::Value& answer)
{
    return isText(member(answer, u"source"), u"Storage");
}

QString mountKey(const json::Value& answer)
{
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, mountKeySecret());
    for (QStringView field : {u"source", u"url", u"mode", u"filename", u"size"}) {
        const QByteArray piece = pieceOf(member(answer, field));
        code.addData(QByteArray::number(piece.size()) + ':' + piece);
    }
    return QString::fromLatin1(code.result().toHex().left(16));
}

bool imageOrder(const MediaImage& a, const MediaImage& b)
{
    const QString first = a.name.toCaseFolded();
    const QString second = b.name.toCaseFolded();
    if (first != second)
        return first < second;
    return !a.partial && b.partial;
}

MediaOffers mediaOffer(bool restart)
{
    MediaOffers offers;
    offers.drives = {QStringLiteral("cd"), QStringLiteral("disk")};
    offers.restart = restart;
    offers.upload = true;
    offers.where = QStringLiteral("device");
    offers.deletes = true;
    offers.drops_input = true;
    return offers;
}

base::Error listNotWhole(const QString& what)
{
    return base::Error(QStringLiteral("bad_response"),
                       QStringLiteral("The JetKVM's list of its own storage could not be read whole (it is in no "
                                      "shape Zorv reads, or longer than the %1 entries Zorv reads), so %2: look at "
                                      "it on its own page.")
                           .arg(groupedNumber(mostImages), what));
}

base::Error driveNotRead()
{
    return base::Error("bad_response",
                       "The JetKVM does not say what is in its drive in a shape Zorv reads: look at it on its own page.");
}

base::Error mediaFailure(const base::Error& error)
{
    if (!error.is("dropped"))
        return error;
    return base::Error(std::string("action_failed"), "It was not done: " + error.message);
}

} // namespace zorv::core::jetkvm
