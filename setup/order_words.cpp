#include "setup/order_words.h"

#include "core/updates/setup_arguments.h"

#include <QDir>
#include <QFileInfo>

namespace zorv::setup {

OrderWords readOrderWords(const QStringList& words, const QString& defaultFolder)
{
    OrderWords read;
    SetupOrder order;
    for (qsizetype at = 0; at < words.size(); ++at) {
        const QString& word = words.at(at);
        const bool valued = word == u"--dir" || word == u"--log" || word == u"--version" || word == u"--sha256";
        if (valued && at + 1 >= words.size()) {
            read.valueMissing = word;
            return read;
        }
        if (word == u"--silent")
            order.silent = true;
        else if (word == u"--update")
            order.update = true;
        else if (word == u"--dir")
            order.folder = words.at(++at);
        else if (word == u"--log")
            order.log = words.at(++at);
        else if (word == u"--version")
            order.version = words.at(++at);
        else if (word == u"--sha256" && core::isDigestText(words.at(at + 1)))
            order.sha256 = QByteArray::fromHex(words.at(++at).toLatin1());
        else if (!word.startsWith(u"--") && order.package.isEmpty())
            order.package = QFileInfo(word).absoluteFilePath();
        else
            return read;
    }
    if (order.package.isEmpty() && (order.update || !order.version.isEmpty() || !order.sha256.isEmpty()))
        return read;
    if (order.folder.isEmpty())
        order.folder = defaultFolder;
    order.folder = QDir::cleanPath(QFileInfo(order.folder).absoluteFilePath());
    read.order = std::move(order);
    return read;
}

} // namespace zorv::setup
