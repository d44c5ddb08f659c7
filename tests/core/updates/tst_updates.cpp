#include "support/feed_signer.h"
#include "support/folder_acl.h"
#include "support/homes_folder.h"
#include "support/update_rig.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSslCertificate>
#include <QTest>

#include <string_view>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;
using zorv::test::FeedSigner;
using zorv::test::HomesFolder;
using zorv::test::PortRoute;
using zorv::test::UpdateFake;
using zorv::test::packageBytes;
using zorv::test::waitFor;
using Rig = zorv::test::UpdateRig;
using State = Updates::State;

namespace {

const QString feedName = zorv::test::setupFeedName;
const QString releasePath = QStringLiteral("/zorv/desktop/releases/download/v0.3.0/zorv-0.3.0-linux-x64-setup.tar.gz");

} // namespace

class UpdatesTest : public QObject {
    Q_OBJECT

    FeedSigner signer;
    UpdateFake fake;
    QByteArray package = packageBytes();

    static QByteArray payload(const QString& version, const QString& address, const QByteArray& bytes)
    {
        return zorv::test::releasePayload(version, address, bytes);
    }

    void offer(const QString& version, const QString& address, const QByteArray& bytes)
    {
        QVERIFY(fake.publish(feedName, signer.document(payload(version, address, bytes))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        zorv::test::trustTestRoot();
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    }

    void aCheckTellsWhatTheFeedOffers_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("state");
        QTest::newRow("a newer release") << "0.2.0" << "0.3.0" << int(State::offered);
        QTest::newRow("the same release") << "0.3.0" << "0.3.0" << int(State::latest);
        QTest::newRow("an older release") << "0.10.0" << "0.3.0" << int(State::latest);
    }
    void aCheckTellsWhatTheFeedOffers()
    {
        QFETCH(QString, running);
        QFETCH(QString, offered);
        QFETCH(int, state);
        offer(offered, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package);
        Rig rig;
        rig.make(fake, running, signer.publicKey());
        QCOMPARE(rig.updates->state(), State::idle);
        QSignalSpy announced(rig.updates.get(), &Updates::available);
        rig.updates->check();
        QCOMPARE(rig.updates->state(), State::checking);
        waitFor(*rig.updates, State(state));
        QCOMPARE(rig.updates->problem(), QString());
        QCOMPARE(rig.updates->lastCheck(), rig.now);
        QCOMPARE(Settings(rig.settings->path()).values().last_update_check.toSecsSinceEpoch(), rig.now.toSecsSinceEpoch());
        QCOMPARE(announced.size(), state == int(State::offered) ? 1 : 0);
        QCOMPARE(rig.updates->offer().has_value(), state == int(State::offered));

        // The same version found again in this process is not announced again.
        rig.updates->check();
        waitFor(*rig.updates, State(state));
        QCOMPARE(announced.size(), state == int(State::offered) ? 1 : 0);
        const QString asked = QStringLiteral("GET 127.0.0.1 /devozid/") + feedName;
        QVERIFY(fake.seen().count(asked) >= 2);
    }

    void aFeedThatCannotBeTrustedIsRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("problem");
        const QString unreachable = QStringLiteral("The update service could not be reached securely. Try again later.");
        QTest::newRow("signed by another key") << "other key" << "The update information is invalid, expired or not signed by Zorv.";
        QTest::newRow("moved permanently") << "moved" << unreachable;
        QTest::newRow("not there") << "missing"
                                   << "The update service answered with HTTP status 404 instead of the update. Try again later.";
        QTest::newRow("one byte over its limit") << "too long" << "The update download is larger than expected.";
    }
    void aFeedThatCannotBeTrustedIsRefused()
    {
        QFETCH(QString, how);
        QFETCH(QString, problem);
        FeedSigner other;
        QByteArray document = (how == QLatin1String("other key") ? other : signer)
                                  .document(payload(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package));
        if (how == QLatin1String("too long"))
            document.append(QByteArray(98305 - document.size(), ' '));
        QVERIFY(fake.publish(feedName, document));
        QVERIFY(fake.feedAnswers(feedName, how == QLatin1String("moved") || how == QLatin1String("missing") ? how : u"plain"_qs));
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        rig.updates->check();
        waitFor(*rig.updates, State::failed);
        QVERIFY(fake.feedAnswers(feedName, u"plain"_qs));
        QCOMPARE(rig.updates->problem(), problem);
        QVERIFY(!rig.updates->offer());
        QVERIFY(!rig.settings->values().last_update_check.isValid());
        if (how == QLatin1String("moved"))
            QVERIFY(!fake.seen().contains(u"GET 127.0.0.1 /devozid/moved/"_qs + feedName));
    }

    void aFeedOfExactlyItsLimitIsRead()
    {
        QByteArray document = signer.document(payload(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package));
        document.append(QByteArray(98304 - document.size(), ' '));
        QVERIFY(fake.publish(feedName, document));
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
    }

    void aCopyWithoutKeyOrVersionNeverChecks_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("running");
        QTest::newRow("no key") << QByteArray() << "0.2.0";
        QTest::newRow("a key of 63 bytes") << QByteArray(63, 'k') << "0.2.0";
        QTest::newRow("a version that is no release's") << QByteArray(64, 'k') << "0.2";
    }
    void aCopyWithoutKeyOrVersionNeverChecks()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, running);
        Rig rig;
        rig.make(fake, running, key);
        QVERIFY(!rig.updates->canCheck());
        QCOMPARE(rig.updates->state(), State::unavailable);
        rig.updates->check();
        rig.updates->checkIfDue(rig.now);
        QCOMPARE(rig.updates->state(), State::unavailable);
    }

    void aDueCheckComesOnceADay()
    {
        offer(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package);
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        const QDateTime start = rig.now;
        rig.updates->setAutomatic(false);
        rig.updates->checkIfDue(start);
        QCOMPARE(rig.updates->state(), State::idle);
        rig.updates->setAutomatic(true);
        QVERIFY(Settings(rig.settings->path()).values().check_updates);

        struct Step {
            qint64 after;
            bool checks;
        };
        for (const Step step : {Step{0, true}, Step{86399, false}, Step{86400, true}, Step{86400 - 60, true}}) {
            const State before = rig.updates->state();
            rig.updates->checkIfDue(start.addSecs(step.after));
            QCOMPARE(rig.updates->state() == State::checking, step.checks);
            if (step.checks)
                waitFor(*rig.updates, State::offered);
            else
                QCOMPARE(rig.updates->state(), before);
        }
    }

    void theDownloadIsKeptOnlyWhenVerified_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<QString>("problem");
        const QByteArray good = packageBytes();
        QByteArray changed = good;
        changed[100000] = char(changed[100000] ^ 1);
        const QString failed = QStringLiteral("The downloaded update failed verification. Nothing was installed.");
        const QString unreachable = QStringLiteral("The update service could not be reached securely. Try again later.");
        const QString files = QStringLiteral("/files/zorv-0.3.0-linux-x64-setup.tar.gz");
        QTest::newRow("whole") << files << good << "plain" << qint64(0) << "";
        QTest::newRow("trickled in pieces") << files << good << "trickle" << qint64(0) << "";
        QTest::newRow("through the release host's one redirect") << releasePath << good << "plain" << qint64(0) << "";
        QTest::newRow("redirected twice") << releasePath << good << "moved" << qint64(0) << unreachable;
        QTest::newRow("one byte short") << files << good.left(good.size() - 1) << "plain" << qint64(0) << failed;
        QTest::newRow("one byte changed") << files << changed << "plain" << qint64(0) << failed;
        QTest::newRow("one byte too long") << files << good + 'x' << "trickle" << qint64(0)
                                           << "The update download is larger than expected.";
        QTest::newRow("a length over the offer's") << files << good << "short" << qint64(good.size() + 1)
                                                   << "The update download is larger than expected.";
        QTest::newRow("cut before its length") << files << good.left(200000) << "short" << qint64(good.size())
                                               << "The update download was cut off before its end. Try again later.";
        QTest::newRow("not there") << u"/files/gone/zorv-0.3.0-linux-x64-setup.tar.gz"_qs << QByteArray() << "missing" << qint64(0)
                                   << "The update service answered with HTTP status 404 instead of the update. Try again later.";
    }
    void theDownloadIsKeptOnlyWhenVerified()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, served);
        QFETCH(QString, how);
        QFETCH(qint64, claimed);
        QFETCH(QString, problem);
        const QString address = path.startsWith(QLatin1String("/files/")) ? fake.url(path).toString()
                                                                          : u"https://localhost"_qs + path;
        offer(u"0.3.0"_qs, address, package);
        // A file never served is not there.
        if (how != u"missing")
            QVERIFY(fake.serve(path, served, how, claimed));
        // Whatever the umask: an umask that leaves the package open to all must not keep it
        // from going with its folder.
        const mode_t umaskBefore = ::umask(0);
        const auto restored = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        QSignalSpy progress(rig.updates.get(), &Updates::changed);
        rig.updates->download();
        QCOMPARE(rig.updates->state(), State::downloading);
        waitFor(*rig.updates, problem.isEmpty() ? State::ready : State::failed);
        QCOMPARE(rig.updates->problem(), problem);
        if (!problem.isEmpty()) {
            QVERIFY(rig.downloadFolders().isEmpty());
            QVERIFY(rig.updates->packagePath().isEmpty());
            QVERIFY(rig.updates->offer()); // the offer stays for another try
            return;
        }
        QCOMPARE(rig.updates->received(), qint64(package.size()));
        QVERIFY(progress.size() >= 3);
        const QString file = rig.updates->packagePath();
        QCOMPARE(QFileInfo(file).fileName(), u"zorv-setup.tar.gz"_qs);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), package);
        // The folder is the user's alone, and so is the Downloads folder of a setup copy.
        const QFileInfo folder(QFileInfo(file).absolutePath());
        QVERIFY(folder.fileName().contains(QRegularExpression(u"\\Aupdate-[A-Za-z0-9]{6}\\z"_qs)));
        for (const QFileInfo& one : {folder, QFileInfo(rig.downloads()), QFileInfo(file)})
            QCOMPARE(one.permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QDir(folder.absoluteFilePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        if (path == releasePath) {
            const QStringList seen = fake.seen();
            QVERIFY(seen.contains(u"GET localhost "_qs + releasePath));
            QVERIFY(seen.last().startsWith(u"GET 127.0.0.1 /assets/"_qs));
        }

        // Laid aside, the file and its folder go and the same offer can be downloaded again.
        rig.updates->cancel();
        QCOMPARE(rig.updates->state(), State::offered);
        QVERIFY(rig.downloadFolders().isEmpty());
        rig.updates->download();
        waitFor(*rig.updates, State::ready);
        QCOMPARE(rig.downloadFolders().size(), 1);
        // The end of the process takes a download never handed on with it.
        rig.updates.reset();
        QVERIFY(rig.downloadFolders().isEmpty());
    }

    void aCancelledOrExpiredDownloadLeavesNothing()
    {
        QVERIFY(fake.serve(u"/files/slow-setup.tar.gz"_qs, package, u"trickle"_qs));
        offer(u"0.3.0"_qs, fake.url(u"/files/slow-setup.tar.gz"_qs).toString(), package);
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        rig.updates->download();
        QTRY_VERIFY_WITH_TIMEOUT(rig.updates->received() > 0, 20000);
        QCOMPARE(rig.downloadFolders().size(), 1);
        rig.updates->cancel();
        QCOMPARE(rig.updates->state(), State::offered);
        QCOMPARE(rig.updates->received(), 0);
        QVERIFY(rig.downloadFolders().isEmpty());

        rig.now = rig.updates->offer()->expires;
        rig.updates->download();
        QCOMPARE(rig.updates->state(), State::failed);
        QCOMPARE(rig.updates->problem(), u"This update information has expired. Check for updates again."_qs);
        QVERIFY(rig.downloadFolders().isEmpty());
    }

    // A download folder that is not the user's own is refused with words that name why: another
    // user's folder, or another user's link, laid where it was (by a hand that moved the folder aside), or a
    // folder above it that another user may write to by an ACL entry, before anything is made.
    void aDownloadFolderNotTheUsersOwnIsNamed_data()
    {
        QTest::addColumn<QString>("laid");
        QTest::addColumn<QString>("problem"); // %1: the folder, %2: the folder above it
        QTest::newRow("another user's folder") << "folder"
                                               << "%1 is no folder for Zorv's updates, as %1 belongs to another user: "
                                                  "nothing was downloaded.";
        QTest::newRow("an ACL entry of another user above it") << "acl"
                                                               << "%1 is no folder for Zorv's updates, as others may "
                                                                  "write to %2: nothing was downloaded.";
        QTest::newRow("another user's link") << "link"
                                             << "%1 is no folder for Zorv's updates, as %1 is a link that belongs to "
                                                "another user: nothing was downloaded.";
    }
    void aDownloadFolderNotTheUsersOwnIsNamed()
    {
        QFETCH(QString, laid);
        QFETCH(QString, problem);
        offer(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package);
        QVERIFY(fake.serve(u"/files/zorv-setup.tar.gz"_qs, package));
        Rig rig;
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        QTemporaryDir elsewhere;
        if (laid == u"folder") {
            QVERIFY(QDir().mkpath(rig.downloads()));
            if (::chown(QFile::encodeName(rig.downloads()).constData(), 4242, 4242) != 0)
                QSKIP("a folder of another user can only be made by a test that runs as root");
        } else if (laid == u"acl") {
            QVERIFY(setAcl(rig.home.path(), "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        } else {
            QVERIFY(QFile::link(elsewhere.path(), rig.downloads()));
            if (::lchown(QFile::encodeName(rig.downloads()).constData(), 4242, 4242) != 0)
                QSKIP("a link of another user can only be made by a test that runs as root");
        }
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        rig.updates->download();
        QCOMPARE(rig.updates->state(), State::failed);
        QCOMPARE(rig.updates->problem(), problem.arg(rig.downloads(), rig.home.path()));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        QVERIFY(rig.downloadFolders().isEmpty());
    }

    // A build's own authority is trusted in place of the system's: a host it did not certify is
    // not reached, whatever the system trusts.
    void aBuildsAuthorityIsTheOneTrusted()
    {
        offer(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package);
        for (const char* authority : {"root.pem", "unknown-root.pem"}) {
            Rig rig;
            UpdateSource source = rig.source(fake, u"0.2.0"_qs, signer.publicKey());
            source.authority =
                QSslCertificate::fromPath(zorv::test::certificatePath(QString::fromLatin1(authority))).value(0).toDer();
            QVERIFY(!source.authority.isEmpty());
            rig.make(fake, source);
            rig.updates->check();
            waitFor(*rig.updates, authority == std::string_view("root.pem") ? State::offered : State::failed);
        }
    }

    // The Downloads folder is judged as the cache's other folders are, below the cache's root held
    // anew at the press, as an ordinary user in a home below the system's folder of homes (0711):
    // what is missing is made for the user alone, so is the download's folder; a link of the
    // user's own to a folder of the user's own serves, and the download lies where it leads; a
    // default ACL that lets another user write to what is made in the Downloads folder or in the
    // cache's root refuses it, and then nothing is made there.
    void theDownloadsFolderIsJudgedAsTheCachesFolders_data()
    {
        QTest::addColumn<QString>("laid");
        QTest::addColumn<QString>("problem"); // %1: the Downloads folder, %2: the cache's root; empty: downloaded
        QTest::newRow("missing") << "missing" << "";
        QTest::newRow("missing, under umask 000") << "missing open" << "";
        QTest::newRow("the user's own link to a folder of the user's own") << "own link" << "";
        QTest::newRow("a default ACL that lets another user write")
            << "default acl" << "%1 is no folder for Zorv's updates, as others may write to what is made in %1: "
                                "nothing was downloaded.";
        QTest::newRow("missing below a cache whose default ACL lets another user write")
            << "refused cache" << "%1 is no folder for Zorv's updates, as others may write to what is made in %2: "
                                  "nothing was downloaded.";
    }
    void theDownloadsFolderIsJudgedAsTheCachesFolders()
    {
        QFETCH(QString, laid);
        QFETCH(QString, problem);
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere();
        offer(u"0.3.0"_qs, fake.url(u"/files/zorv-setup.tar.gz"_qs).toString(), package);
        QVERIFY(fake.serve(u"/files/zorv-setup.tar.gz"_qs, package));
        Rig rig;
        const QString root = rig.home.path();
        const QString moved = root + u"/moved"_qs;
        const QByteArray another = "u::rwx,u:" + QByteArray::number(HomesFolder::user + 1) + ":rwx,g::---,m::rwx,o::---";
        if (laid == u"own link") {
            QVERIFY(QDir().mkpath(moved));
            QVERIFY(QFile::link(moved, rig.downloads()));
        } else if (laid == u"default acl") {
            QVERIFY(QDir().mkpath(rig.downloads()));
            QVERIFY(setAcl(rig.downloads(), another.constData(), true));
        } else if (laid == u"refused cache") {
            QVERIFY(setAcl(root, another.constData(), true));
        }
        rig.make(fake, u"0.2.0"_qs, signer.publicKey());
        rig.updates->setCacheRoot(root);
        rig.updates->check();
        waitFor(*rig.updates, State::offered);
        const mode_t saved = ::umask(laid == u"missing open" ? 0 : 022);
        rig.updates->download();
        ::umask(saved);
        if (!problem.isEmpty()) {
            QCOMPARE(rig.updates->state(), State::failed);
            QCOMPARE(rig.updates->problem(), problem.arg(rig.downloads(), root));
            QCOMPARE(QFileInfo::exists(rig.downloads()), laid != u"refused cache");
            if (QFileInfo::exists(rig.downloads()))
                QCOMPARE(QDir(rig.downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        waitFor(*rig.updates, State::ready);
        const QString file = rig.updates->packagePath();
        const QString folder = QFileInfo(file).absolutePath();
        QCOMPARE(QFileInfo(folder).absolutePath(), laid == u"own link" ? moved : rig.downloads());
        struct stat status {};
        for (const QString& made : {rig.downloads(), folder}) {
            QCOMPARE(::stat(QFile::encodeName(made).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, 0700u);
        }
        QCOMPARE(QFileInfo(file).size(), package.size());
    }

};

QTEST_GUILESS_MAIN(UpdatesTest)
#include "tst_updates.moc"
