#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace zorv::test {

// A folder of homes as a machine of many users makes it: root's, mode 0711, so that each user
// enters their own home in it but lists nobody's; in it a private home of another user's (4242,
// who has no entry in the account lists). Root reads any folder, so a test that runs as root runs
// the row it is at again as that user, in that home: what the bits refuse is refused there.
class HomesFolder {
public:
    static constexpr uid_t user = 4242;

    // Whether this run is a row run again as the user: the row's work is done here, in the home.
    static bool inTheUsersRun();

    // Made below /tmp, where the user reaches it; only root can make it.
    HomesFolder();
    bool made() const { return laid; }
    QString home() const { return homes.filePath(QStringLiteral("user")); }

    // In a run as root: makes the folder and runs the row there as the user, and fails where it
    // did not pass there (skips where the folder cannot be made). A row begins:
    //     if (!HomesFolder::inTheUsersRun())
    //         return HomesFolder::runTheRowThere();
    // withoutProc: in a mount namespace of its own whose /proc is an empty folder (a system whose
    // /proc is not mounted, or a sandbox that hides it). noexecRuntime: in a mount namespace of
    // its own whose runtime folder (XDG_RUNTIME_DIR) is a file system mounted noexec, the user's,
    // as some systems mount /run/user.
    static void runTheRowThere(bool withoutProc = false, bool noexecRuntime = false);

    // Runs the test function's current row of this program (function:tag) again as the user,
    // with HOME, TMPDIR and the XDG folders in the home; its exit code (-1 when it did not end
    // within a minute) and what it printed.
    struct Run {
        QString row;
        int code = -1;
        QByteArray output;
        // Whether the row ran to its end there and passed (a skip is no pass).
        bool passed() const;
    };
    Run runTheRowAsTheUser(bool withoutProc = false, bool noexecRuntime = false) const;

private:
    QTemporaryDir homes{QStringLiteral("/tmp/zorv-homes-XXXXXX")};
    bool laid = false;
};

} // namespace zorv::test
