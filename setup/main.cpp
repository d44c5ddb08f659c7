// zorv-setup: installs the program's "setup" tarball into the user's own folder, or updates a
// copy it installed there; without a package it ends an update that a killed setup left
// unfinished in the folder (the earlier version back, or the update finished).
//   zorv-setup [--silent] [--update] [--dir FOLDER] [--log FILE] [--version VERSION] [--sha256 DIGEST] PACKAGE
//   zorv-setup [--dir FOLDER] [--log FILE]
#include "setup/order_words.h"
#include "setup/setup_run.h"

#include <QCoreApplication>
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
    const zorv::setup::OrderWords read = zorv::setup::readOrderWords(QCoreApplication::arguments().mid(1),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorv"));
    if (!read.valueMissing.isEmpty()) {
        std::fprintf(stderr, "zorv-setup: %s wants a value\n", qPrintable(read.valueMissing));
        return 2;
    }
    if (!read.order)
        return usage();
    return zorv::setup::runSetup(*read.order);
}
