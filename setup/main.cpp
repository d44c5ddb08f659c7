// zorv-setup: installs the program's "setup" tarball into the user's own folder, or updates a
// copy it installed there; without a package it ends an update that a killed setup left
// unfinished in the folder (the earlier version back, or the update finished).
//   zorv-setup [--silent] [--update] [--dir FOLDER] [--log FILE] [--version VERSION] [--sha256 DIGEST] PACKAGE
//   zorv-setup [--dir FOLDER] [--log FILE]
#include "core/updates/setup_arguments.h"
#include "setup/setup_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zorv-setup [--silent] [--update] [--dir FOLDER] [--log FILE] [--version V] [--sha256 D] "
                         "PACKAGE\n"
                         "       zorv-setup [--dir FOLDER] [--log FILE]   (ends an update that did not finish)\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // An update hands the package as descriptor 3 (named /dev/fd/3) and runs this program from
    // a descriptor of its file: both are read here, and passed on to nothing this program runs.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Run from a descriptor, the system names the process by the descriptor's number.
    ::prctl(PR_SET_NAME, "zorv-setup");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorv-setup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORV_VERSION));
    zorv::setup::SetupOrder order;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString& word = arguments.at(at);
        const bool valued = word == u"--dir" || word == u"--log" || word == u"--version" || word == u"--sha256";
        if (valued && at + 1 >= arguments.size()) {
            std::fprintf(stderr, "zorv-setup: %s wants a value\n", qPrintable(word));
            return 2;
        }
        if (word == u"--silent")
            order.silent = true;
        else if (word == u"--update")
            order.update = true;
        else if (word == u"--dir")
            order.folder = arguments.at(++at);
        else if (word == u"--log")
            order.log = arguments.at(++at);
        else if (word == u"--version")
            order.version = arguments.at(++at);
        else if (word == u"--sha256" && zorv::core::isDigestText(arguments.at(at + 1)))
            order.sha256 = QByteArray::fromHex(arguments.at(++at).toLatin1());
        else if (!word.startsWith(u"--") && order.package.isEmpty())
            order.package = QFileInfo(word).absoluteFilePath();
        else
            return usage();
    }
    if (order.package.isEmpty() && (order.update || !order.version.isEmpty() || !order.sha256.isEmpty()))
        return usage();
    if (order.folder.isEmpty())
        order.folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorv");
    order.folder = QDir::cleanPath(QFileInfo(order.folder).absoluteFilePath());
    return zorv::setup::runSetup(order);
}
