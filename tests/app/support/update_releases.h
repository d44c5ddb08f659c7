#pragma once

#include <QByteArray>
#include <QString>

// The whole-program update tests' releases: the "setup" tarball of a release the build made for
// them, as make package makes it, and its offer signed into the fake update host's feed.
namespace update_releases {

// The tarball of the release of that version in `releases` (the build's update-test folder,
// one folder per version), with the build's setup program; made in `work`. Empty on failure.
QString tarball(const QString& work, const QString& releases, const QString& version);

// Where the fake update host on loopback at that port serves the tarball.
QString servedPath(const QString& tarball);

// The feed document that offers the tarball as served there, signed with the key in
// `releases`; empty on failure.
QByteArray feed(int port, const QString& releases, const QString& version, const QString& tarball);

} // namespace update_releases
