#pragma once

#include "core/support/update_fake.h"
#include "support/person.h"
#include "support/program_rig.h"

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// The whole-program tests of an update whose way another user (4242: the tests run as root, and
// that user's hand is a child dropped to it) may change: a folder between the cache's root
// (~/.cache) and the download, or Zorv's own folder. One world per test program, one row's copy
// per row.
namespace update_cache {

// The releases 0.2.0 and 0.2.1 as "setup" tarballs, a release of the other user's (its program
// and its setup program write down that they ran), and the update host on the build tree's port
// offering 0.2.1: made once for a test program, below the system's temporary folder, where the
// other user reaches it.
struct World {
    QTemporaryDir work{QStringLiteral("/tmp/tst_update_cache-XXXXXX")};
    QString older;
    QString newer;
    QString others;
    zorv::test::UpdateFake fake;
    // The running file of the last row's copy: a copy the setup program started is no child of
    // the test, and is ended by the test's cleanup when a step failed.
    QString installed;

    // From the build's update-test folder, with its update host's port. Fails the test where a
    // step failed.
    void make(const QString& releases, int port);
};

// One row's copy: 0.2.0 installed by its setup program in ~/.local/share/zorv of a home others
// may enter, whose ~/.cache is the cache, running with Settings > Updates open and the update
// found and its download asked for.
struct Row {
    Row(const QString& how, const QString& when) : how(how), when(when) {}
    // the other user's hand: "acl", "link", "owned", "acl app", "open app", "default acl" (its
    // entry in ~/.cache's default ACL from before the start); "own link": none, Downloads the
    // user's link to a folder of the user's own
    QString how;
    QString when; // "download", "install", "setup starts"
    ProgramRig rig;
    std::optional<QTemporaryDir> place;
    QString home;
    QString cache;
    QString other; // the other user's folder that ~/.cache leads to when linked
    QString folder; // Zorv's
    QString downloads;
    QString moved; // where the user's link at Downloads leads
    person::OnScreen shown;

    // Up to the press of "Download update"; the other user's hand is given just before it for a
    // row at the download. Fails the test where a step failed.
    void start(World& world);
    // Waits until the download is verified ("Install and restart" shows) and notes the name of
    // its one folder in the cache.
    void waitForTheDownload();
    QString update;
    // Gives the other user's hand, presses "Install and restart", and sees it refused with the
    // words said: nothing is handed on, the copy runs on, the earlier release. Quits it then.
    void installIsRefused(const World& world, const QString& said);
    // Gives the other user's hand now; true when it was given.
    bool handOn();
    // Exactly the words, with %cache (~/.cache as given), %other, %update (the download's
    // folder) and %app (Zorv's folder) in them filled.
    QRegularExpression words(QString text, const QString& update = {}) const;
    // Waits until the words show in Settings > Updates, rolling its page down to them: they come
    // below the page's buttons, past the foot of a small window.
    bool showsBelow(const QRegularExpression& words);
    // The one hand-over record beside the settings, once it is there.
    QString record() const;
};

} // namespace update_cache
