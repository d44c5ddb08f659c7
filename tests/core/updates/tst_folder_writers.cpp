// Who may write into a folder besides the user: others, and a group unless it is the user's own
// private group (named as the user, the user's primary group, listing no other member, and no
// other user's primary group), judged from the account lists a test gives. Where a folder has an
// access ACL, its named users and groups and its owning group as far as its mask lets them, read
// from real ACLs on the test's own folders.
#include "core/updates/folder_writers.h"
#include "support/folder_acl.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;

namespace {

constexpr uid_t ada = 1000;

// A group of the user's own that no folder of the test belongs to.
constexpr gid_t elsewhere = 4244;

// The lists of a system where "ada" (1000) has the group `own` (1000 unless a test says) as its
// primary group.
struct Lists {
    QByteArray userGroupName = "ada";
    gid_t own = 1000;
    gid_t primary = 1000;
    QList<QByteArray> members;
    QList<uid_t> primaryOf{ada};
    bool groupKnown = true;
    bool userKnown = true;

    Accounts accounts() const
    {
        return {[this](uid_t uid) -> std::optional<AccountUser> {
                    if (!userKnown || uid != ada)
                        return std::nullopt;
                    return AccountUser{"ada", primary};
                },
                [this](gid_t gid) -> std::optional<AccountGroup> {
                    if (!groupKnown || gid != own)
                        return std::nullopt;
                    return AccountGroup{userGroupName, members};
                },
                [this](gid_t gid) { return gid == own ? primaryOf : QList<uid_t>{}; }};
    }
};

} // namespace

class FolderWritersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aGroupOfTheUsersOwnIsNoOther_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("groupName");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QList<uid_t>>("primaryOf");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("others");
        const QList<uid_t> alone{ada};
        QTest::newRow("its private group") << 0775 << QByteArray("ada") << 1000 << QByteArrayList{} << alone << true << false;
        QTest::newRow("its private group listing the user") << 0775 << QByteArray("ada") << 1000 << QByteArrayList{"ada"}
                                                            << alone << true << false;
        QTest::newRow("a group named otherwise") << 0775 << QByteArray("staff") << 1000 << QByteArrayList{} << alone
                                                 << true << true;
        QTest::newRow("not the user's primary group") << 0775 << QByteArray("ada") << 1001 << QByteArrayList{} << alone
                                                      << true << true;
        QTest::newRow("another member listed") << 0775 << QByteArray("ada") << 1000 << QByteArrayList{"ada", "bob"}
                                               << alone << true << true;
        QTest::newRow("another user's primary group too") << 0775 << QByteArray("ada") << 1000 << QByteArrayList{}
                                                          << QList<uid_t>{ada, 1002} << true << true;
        QTest::newRow("a group the lists do not know") << 0775 << QByteArray("ada") << 1000 << QByteArrayList{} << alone
                                                       << false << true;
        QTest::newRow("its private group, open to all") << 0777 << QByteArray("ada") << 1000 << QByteArrayList{} << alone
                                                        << true << true;
        QTest::newRow("another group without write") << 0755 << QByteArray("staff") << 1000 << QByteArrayList{"bob"}
                                                     << QList<uid_t>{1002} << true << false;
    }
    void aGroupOfTheUsersOwnIsNoOther()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, groupName);
        QFETCH(int, primary);
        QFETCH(QByteArrayList, members);
        QFETCH(QList<uid_t>, primaryOf);
        QFETCH(bool, known);
        QFETCH(bool, others);
        Lists lists;
        lists.userGroupName = groupName;
        lists.primary = gid_t(primary);
        lists.members = members;
        lists.primaryOf = primaryOf;
        lists.groupKnown = known;
        struct stat status {};
        status.st_mode = S_IFDIR | mode_t(mode);
        status.st_uid = ada;
        status.st_gid = 1000;
        const Accounts accounts = lists.accounts();
        // A folder without an ACL of its own: its mode alone says who may write.
        const QTemporaryDir plain;
        QCOMPARE(othersMayWrite(plain.path(), status, ada, accounts), others);
        // Nobody else's group is this user's own.
        QVERIFY(!isPrivateGroup(1000, 1002, accounts));
    }

    // Under an access ACL the mode's group bits are its mask: "drwxrwxr-x" over a group of the
    // user's own may still let another user or group write. "%own" in an ACL stands for the
    // user's private group.
    void anAccessAclSaysWhoElseMayWrite_data()
    {
        QTest::addColumn<QByteArray>("acl");
        QTest::addColumn<bool>("asDefault"); // the folder's default ACL, its access ACL 0775
        QTest::addColumn<bool>("ownGroup");  // the folder's owning group is the user's private group
        QTest::addColumn<bool>("others");
        QTest::newRow("another user named") << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << false << true << true;
        QTest::newRow("another group named") << QByteArray("u::rwx,g::r-x,g:4243:rwx,m::rwx,o::r-x") << false << true << true;
        QTest::newRow("a shared owning group that may write") << QByteArray("u::rwx,u:1000:r-x,g::rwx,m::rwx,o::r-x")
                                                              << false << false << true;
        QTest::newRow("the user named") << QByteArray("u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x") << false << true << false;
        QTest::newRow("its private group named") << QByteArray("u::rwx,g::r-x,g:%own:rwx,m::rwx,o::r-x") << false
                                                 << false << false;
        QTest::newRow("its own owning group that may write") << QByteArray("u::rwx,u:1000:r-x,g::rwx,m::rwx,o::r-x")
                                                             << false << true << false;
        QTest::newRow("a shared owning group that may not") << QByteArray("u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x")
                                                            << false << false << false;
        QTest::newRow("another user named, a mask without write")
            << QByteArray("u::rwx,u:4242:rwx,g::rwx,m::r-x,o::r-x") << false << false << false;
        QTest::newRow("another user named without write") << QByteArray("u::rwx,u:4242:r-x,g::r-x,m::rwx,o::r-x")
                                                          << false << true << false;
        QTest::newRow("another user in the default ACL only") << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x")
                                                              << true << true << false;
    }
    void anAccessAclSaysWhoElseMayWrite()
    {
        QFETCH(QByteArray, acl);
        QFETCH(bool, asDefault);
        QFETCH(bool, ownGroup);
        QFETCH(bool, others);
        const QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.path());
        QCOMPARE(::chmod(path.constData(), 0775), 0);
        struct stat status {};
        QCOMPARE(::stat(path.constData(), &status), 0);
        Lists lists;
        lists.own = lists.primary = ownGroup ? status.st_gid : elsewhere;
        acl.replace("%own", QByteArray::number(lists.own));
        QVERIFY2(setAcl(folder.path(), acl.constData(), asDefault), acl.constData());
        QCOMPARE(::stat(path.constData(), &status), 0);
        QCOMPARE(othersMayWrite(folder.path(), status, ada, lists.accounts()), others);
        // The same through a descriptor of it: one open for reading, and one that only passes
        // (O_PATH, as a walk holds the folders on its way).
        for (const int flags : {O_RDONLY | O_DIRECTORY, O_PATH | O_DIRECTORY}) {
            const int held = ::open(path.constData(), flags | O_CLOEXEC);
            QVERIFY(held >= 0);
            const bool through = othersMayWrite(held, status, ada, lists.accounts());
            ::close(held);
            QCOMPARE(through, others);
        }
    }

    // An ACL that cannot be read lets others write as far as anyone knows.
    void aFolderThatCannotBeReadLetsOthersWrite()
    {
        struct stat status {};
        status.st_mode = S_IFDIR | 0775;
        status.st_gid = 1000;
        QVERIFY(othersMayWrite(u"/nonexistent/zorv-folder"_qs, status, ada, Lists().accounts()));
    }

    void aUserTheListsDoNotKnowHasNoGroupOfItsOwn()
    {
        Lists lists;
        lists.userKnown = false;
        QVERIFY(!isPrivateGroup(1000, ada, lists.accounts()));
        QVERIFY(isPrivateGroup(1000, ada, Lists().accounts()));
    }
};

QTEST_GUILESS_MAIN(FolderWritersTest)
#include "tst_folder_writers.moc"
