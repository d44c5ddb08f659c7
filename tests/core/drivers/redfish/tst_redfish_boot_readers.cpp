// The readers of a ComputerSystem's boot override, of entity tags and of a controller's tasks:
// which override is another tool's, which task is followed after a change, and what each
// answer of a task or its monitor says of the change.
#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_tasks.h"

#include <QJsonDocument>
#include <QTest>

namespace redfish = zorv::core::redfish;

namespace {

QJsonObject objectOf(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

const QString system1 = QStringLiteral("/redfish/v1/Systems/1");
const QString task1 = QStringLiteral("/redfish/v1/TaskService/Tasks/1");
const QString monitor1 = QStringLiteral("/redfish/v1/TaskService/Tasks/1/Monitor");

} // namespace

class TestRedfishBootReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overrides_data()
    {
        QTest::addColumn<QByteArray>("boot");
        QTest::addColumn<QString>("foreign");
        QTest::addColumn<int>("off"); // -1 not said, 0 set, 1 off
        QTest::addColumn<bool>("once");
        QTest::addColumn<bool>("every");
        QTest::newRow("off") << QByteArray(R"({"BootSourceOverrideEnabled":"Disabled","BootSourceOverrideTarget":"Pxe"})") << "" << 1 << false << false;
        QTest::newRow("ours, any case") << QByteArray(R"({"BootSourceOverrideEnabled":"ONCE","BootSourceOverrideTarget":"biossetup"})") << "" << 0 << true << false;
        QTest::newRow("another target") << QByteArray(R"({"BootSourceOverrideEnabled":"Once","BootSourceOverrideTarget":"Pxe"})") << "Pxe, Once" << 0 << false << false;
        QTest::newRow("setup every boot") << QByteArray(R"({"BootSourceOverrideEnabled":"Continuous","BootSourceOverrideTarget":"BiosSetup"})")
                                          << "BiosSetup, Continuous" << 0 << false << true;
        QTest::newRow("no target") << QByteArray(R"({"BootSourceOverrideEnabled":"Once"})") << "another target, Once" << 0 << false << false;
        QTest::newRow("nothing said") << QByteArray(R"({"BootSourceOverrideTarget":"Hdd"})") << "" << -1 << false << false;
        QTest::newRow("a number") << QByteArray(R"({"BootSourceOverrideEnabled":3})") << "another target, 3" << 0 << false << false;
    }
    void overrides()
    {
        QFETCH(QByteArray, boot);
        QFETCH(QString, foreign);
        QFETCH(int, off);
        QFETCH(bool, once);
        QFETCH(bool, every);
        const QJsonObject system{{"Boot", QJsonDocument::fromJson(boot).object()}};
        QCOMPARE(redfish::foreignOverride(system), foreign);
        const std::optional<bool> said = redfish::overrideOff(system);
        QCOMPARE(said ? int(*said) : -1, off);
        QCOMPARE(redfish::isOnceIntoSetup(system), once);
        QCOMPARE(redfish::isEveryBootSetup(system), every);
    }

    void enablings()
    {
        QCOMPARE(redfish::allowedEnablings(objectOf(R"({"Boot":{}})")), std::nullopt);
        QCOMPARE(redfish::allowedEnablings(objectOf(R"({"Boot":{"BootSourceOverrideEnabled@Redfish.AllowableValues":["Once",1,"Disabled"]}})")),
                 std::optional<QStringList>({"once", "disabled"}));
    }

    void entityTags_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("tag");
        const QByteArray longest = '"' + QByteArray(128, 'a') + '"';
        QTest::newRow("the header") << QByteArray("W/\"12\"") << "\"other\"" << QByteArray("W/\"12\"");
        QTest::newRow("the field") << QByteArray() << "\"7\"" << QByteArray("\"7\"");
        QTest::newRow("128 characters") << longest << "" << longest;
        QTest::newRow("129 characters, then the field") << QByteArray('"' + QByteArray(129, 'a') + '"') << "\"f\"" << QByteArray("\"f\"");
        QTest::newRow("a space") << QByteArray("\"a b\"") << "" << QByteArray();
        QTest::newRow("unquoted") << QByteArray("abc") << "W/abc" << QByteArray();
        QTest::newRow("empty quotes") << QByteArray("\"\"") << "" << QByteArray("\"\"");
        QTest::newRow("a field beyond Latin-1") << QByteArray() << QString::fromUtf8("\"\u20ac\"") << QByteArray();
    }
    void entityTags()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, field);
        QFETCH(QByteArray, tag);
        QJsonObject resource;
        if (!field.isEmpty())
            resource.insert(QStringLiteral("@odata.etag"), field);
        QCOMPARE(redfish::etagOf(header, resource), tag);
    }

    void whichTask_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("task");
        QTest::newRow("the task before its monitor") << monitor1.toLatin1()
            << QByteArray(R"({"@odata.id":"/redfish/v1/TaskService/Tasks/1"})") << task1;
        QTest::newRow("the monitor alone") << monitor1.toLatin1() << QByteArray() << monitor1;
        QTest::newRow("a full address") << QByteArray("https://10.0.0.5/redfish/v1/TaskService/Tasks/1/Monitor") << QByteArray() << monitor1;
        QTest::newRow("two tasks") << QByteArray("/redfish/v1/TaskService/Tasks/2/Monitor")
            << QByteArray(R"({"@odata.id":"/redfish/v1/TaskService/Tasks/1"})") << "";
        QTest::newRow("the monitor the task names") << QByteArray("/redfish/v1/TaskService/TaskMonitors/9")
            << QByteArray(R"({"@odata.id":"/redfish/v1/TaskService/Tasks/1","TaskMonitor":"/redfish/v1/TaskService/TaskMonitors/9"})")
            << task1;
        QTest::newRow("outside the task service") << QByteArray("/redfish/v1/Systems/1") << QByteArray() << "";
        QTest::newRow("the system as body") << QByteArray() << QByteArray(R"({"@odata.id":"/redfish/v1/Systems/1"})") << "";
    }
    void whichTask()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(QString, task);
        QCOMPARE(redfish::taskToFollow(location, body), task);
    }

    void taskWords_data()
    {
        QTest::addColumn<QString>("followed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using W = redfish::TaskWord;
        QTest::newRow("monitor under way") << monitor1 << 202 << QByteArray() << int(W::UnderWay) << "";
        QTest::newRow("busy") << task1 << 503 << QByteArray() << int(W::Again) << "";
        QTest::newRow("monitor 204") << monitor1 << 204 << QByteArray() << int(W::Done) << "";
        QTest::newRow("task 204") << task1 << 204 << QByteArray() << int(W::Unclear) << "";
        QTest::newRow("running") << task1 << 200 << QByteArray(R"({"TaskState":"Running"})") << int(W::UnderWay) << "";
        QTest::newRow("completed") << task1 << 200 << QByteArray(R"({"TaskState":"Completed","TaskStatus":"OK"})") << int(W::Done) << "";
        QTest::newRow("completed critical") << task1 << 200
            << QByteArray(R"({"TaskState":"Completed","TaskStatus":"Critical","Messages":[{"Message":"Locked."}]})") << int(W::Failed) << "Locked.";
        QTest::newRow("exception") << task1 << 200 << QByteArray(R"({"TaskState":"Exception"})") << int(W::Failed) << "";
        QTest::newRow("a patch of this system") << task1 << 200
            << QByteArray(R"({"@odata.id":"/redfish/v1/TaskService/Tasks/1","TaskState":"Completed","Payload":{"HttpOperation":"patch","TargetUri":"/redfish/v1/Systems/1/"}})")
            << int(W::Done) << "";
        QTest::newRow("another system's") << task1 << 200
            << QByteArray(R"({"TaskState":"Completed","Payload":{"TargetUri":"/redfish/v1/Systems/2"}})") << int(W::Unclear) << "";
        QTest::newRow("another verb") << task1 << 200
            << QByteArray(R"({"TaskState":"Completed","Payload":{"HttpOperation":"POST"}})") << int(W::Unclear) << "";
        QTest::newRow("another task") << task1 << 200
            << QByteArray(R"({"@odata.id":"/redfish/v1/TaskService/Tasks/2","TaskState":"Completed"})") << int(W::Unclear) << "";
        QTest::newRow("a state of no known word") << task1 << 200 << QByteArray(R"({"TaskState":"Dreaming"})") << int(W::Unclear) << "";
        QTest::newRow("monitor error") << monitor1 << 400
            << QByteArray(R"({"error":{"message":"Bad boot order."}})") << int(W::Error) << "Bad boot order.";
        QTest::newRow("monitor gone") << monitor1 << 404 << QByteArray() << int(W::Unclear) << "";
        QTest::newRow("task error") << task1 << 400 << QByteArray() << int(W::Unclear) << "";
    }
    void taskWords()
    {
        QFETCH(QString, followed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const redfish::TaskWord word = redfish::taskWord(followed, status, body, system1);
        QCOMPARE(int(word.kind), kind);
        QCOMPARE(word.reason, reason);
    }
};

QTEST_GUILESS_MAIN(TestRedfishBootReaders)
#include "tst_redfish_boot_readers.moc"
