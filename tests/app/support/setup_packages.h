#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// "setup" tarballs of small stand-in programs for the setup program's tests, and its runs.
namespace setup_packages {

// The files of a stand-in copy of that version: a program that prints its version and writes
// how it was started beside itself, the install marker, the brand mark, and `extra` files.
QMap<QString, QByteArray> files(const QByteArray& version, const QStringList& extra = {});

// Writes the files (the program runnable) into a folder made anew, and makes the tarball of it
// in `work`; its path, or empty when tar failed.
QString tarball(const QString& work, const QByteArray& version, const QStringList& extra = {});

void write(const QString& path, const QByteArray& bytes, bool runnable = false);
QByteArray read(const QString& path);

// What a run of the setup program came to.
struct Run {
    bool killed = false; // ended by a signal
    int code = -1;
    QByteArray errors;
};
Run runSetup(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Every file of the folder by its relative name (hidden ones included), the setup's own hold
// left out.
QMap<QString, QByteArray> contentOf(const QString& folder);

} // namespace setup_packages
