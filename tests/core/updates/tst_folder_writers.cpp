// Who may write into a folder besides the user: others, and a group unless it is the user's own
// private group (named as the user, the user's primary group, listing no other member, and no
// other user's primary group), judged from the account lists a test gives.
#include "core/updates/folder_writers.h"

#include <QTest>

#include <sys/stat.h>

using namespace zorv::core;

namespace {

constexpr uid_t ada = 1000;

// The lists of a system where "ada" (1000) has the group of that number as its primary group.
struct Lists {
    QByteArray userGroupName = "ada";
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
                    if (!groupKnown || gid != 1000)
                        return std::nullopt;
                    return AccountGroup{userGroupName, members};
                },
                [this](gid_t gid) { return gid == 1000 ? primaryOf : QList<uid_t>{}; }};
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
        QCOMPARE(othersMayWrite(status, ada, accounts), others);
        // Nobody else's group is this user's own.
        QVERIFY(!isPrivateGroup(1000, 1002, accounts));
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
