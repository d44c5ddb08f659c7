// The setup program's command line from both ends: the gate the program's update holds its list
// to before it starts the setup program, and the setup program's own reading of its words. The
// first byte chooses how the rest is read: bit 0 the words as UTF-16 (lone surrogates and all)
// rather than UTF-8, bit 1 the five values of an update's list (folder, log, version, digest,
// package) rather than a whole list. Words are cut at each 0xff byte.
//
// Whatever the words: the gate's answer is the same when asked again; a list it lets through is
// an update's list in its order, every value there and free of zero characters, the digest 64
// small hexadecimal digits and the package no switch; and the setup program, given that list as
// the system hands it on, reads the very order the list says. The setup program's reading of
// any words as the system hands them on is stable, and an order it reads holds a digest of 32 bytes or none, a package
// wherever an update, a version or a digest is asked, and absolute paths.
#include "core/updates/setup_arguments.h"
#include "setup/order_words.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using zorv::fuzz::check;

QString wordOf(const QByteArray& bytes, bool wide)
{
    if (!wide)
        return QString::fromUtf8(bytes);
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

bool isSmallHex(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// A word as the setup program gets it: made the system's bytes, cut at the first zero byte as a
// command line is, and read back as its application object reads its arguments.
QString asHanded(const QString& word)
{
    QByteArray bytes = QFile::encodeName(word);
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return QString::fromLocal8Bit(bytes);
}

QStringList asHanded(const QStringList& words)
{
    QStringList handed;
    for (const QString& word : words)
        handed.append(asHanded(word));
    return handed;
}

bool sameOrder(const zorv::setup::SetupOrder& one, const zorv::setup::SetupOrder& other)
{
    return one.package == other.package && one.folder == other.folder && one.log == other.log
        && one.version == other.version && one.sha256 == other.sha256 && one.update == other.update
        && one.silent == other.silent;
}

void checkGate(const QStringList& list)
{
    const bool allowed = zorv::core::setupArgumentsAllowed(list);
    check(zorv::core::setupArgumentsAllowed(list) == allowed);
    if (!allowed)
        return;
    check(list.size() == 11);
    const char* const switches[] = {"--silent", "--update", "--dir", nullptr, "--log", nullptr, "--version", nullptr,
                                    "--sha256"};
    for (int at = 0; at < 9; ++at)
        check(!switches[at] || list.at(at) == QLatin1String(switches[at]));
    for (const QString& word : list)
        check(!word.isEmpty() && !word.contains(QChar(0)));
    check(isSmallHex(list.at(9)));
    check(!list.at(10).startsWith(u'-'));

    const zorv::setup::OrderWords read = zorv::setup::readOrderWords(asHanded(list), QStringLiteral("/nowhere"));
    check(read.valueMissing.isEmpty() && read.order.has_value());
    const zorv::setup::SetupOrder& order = *read.order;
    check(order.silent && order.update);
    check(order.folder == QDir::cleanPath(QFileInfo(list.at(3)).absoluteFilePath()));
    check(order.log == list.at(5));
    check(order.version == list.at(7));
    check(order.sha256 == QByteArray::fromHex(list.at(9).toLatin1()) && order.sha256.size() == 32);
    check(order.package == QFileInfo(list.at(10)).absoluteFilePath());
}

void checkSetupReading(const QStringList& given)
{
    const QStringList words = asHanded(given);
    const zorv::setup::OrderWords read = zorv::setup::readOrderWords(words, QStringLiteral("/home/u/.local/share/zorv"));
    const zorv::setup::OrderWords again = zorv::setup::readOrderWords(words, QStringLiteral("/home/u/.local/share/zorv"));
    check(read.valueMissing == again.valueMissing && read.order.has_value() == again.order.has_value());
    if (!read.valueMissing.isEmpty()) {
        check(!read.order);
        check(words.contains(read.valueMissing));
        check(read.valueMissing == u"--dir" || read.valueMissing == u"--log" || read.valueMissing == u"--version"
              || read.valueMissing == u"--sha256");
    }
    if (!read.order)
        return;
    const zorv::setup::SetupOrder& order = *read.order;
    check(sameOrder(order, *again.order));
    check(order.sha256.isEmpty() || order.sha256.size() == 32);
    check(!order.package.isEmpty() || (!order.update && order.version.isEmpty() && order.sha256.isEmpty()));
    check(order.package.isEmpty() || QFileInfo(order.package).isAbsolute());
    check(QFileInfo(order.folder).isAbsolute() && QDir::cleanPath(order.folder) == order.folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool wide = data[0] & 1;
    const bool values = data[0] & 2;
    const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QStringList words;
    for (const QByteArray& piece : rest.split('\xff'))
        words.append(wordOf(piece, wide));

    if (values) {
        while (words.size() < 5)
            words.append(QString());
        const QStringList list = zorv::core::setupArguments(words.at(0), words.at(1), words.at(2), words.at(3),
                                                            words.at(4));
        checkGate(list);
        // The program's own list passes whenever its values are sound.
        bool sound = isSmallHex(words.at(3)) && !words.at(4).startsWith(u'-');
        for (int at = 0; at < 5; ++at)
            sound = sound && !words.at(at).isEmpty() && !words.at(at).contains(QChar(0));
        check(!sound || zorv::core::setupArgumentsAllowed(list)
              || std::any_of(list.begin(), list.end(), [](const QString& word) { return asHanded(word) != word; }));
        checkSetupReading(list);
    } else {
        checkGate(words);
        checkSetupReading(words);
    }
    return 0;
}
