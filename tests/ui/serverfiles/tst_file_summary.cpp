// What the import box shows of a server's reading of a wall file: the line about the file, the
// parts with their labels, hints and lines, the hosts and console links shown so that nothing in
// them can hide, and the sentence on what the server left out.
#include "ui/serverfiles/file_summary.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

using namespace zorv;
using core::FileContents;

namespace {

FileContents::Device device(const QString& name, bool isNew, const QString& sameAs = {})
{
    FileContents::Device one;
    one.name = name;
    one.host = QStringLiteral("10.0.0.1");
    one.password = true;
    one.isNew = isNew;
    one.sameAs = sameAs;
    return one;
}

QVariantMap partOf(const ui::FileSummary& summary, const QString& key)
{
    for (const QVariant& part : summary.parts)
        if (part.toMap().value(QStringLiteral("key")).toString() == key)
            return part.toMap();
    return {};
}

QStringList lineTexts(const QVariantMap& part)
{
    QStringList texts;
    for (const QVariant& line : part.value(QStringLiteral("lines")).toList())
        texts << line.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

class TestFileSummary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aboutTheFile()
    {
        FileContents read;
        QCOMPARE(ui::summaryOf(read).about, QStringLiteral("A plain file."));
        read.encrypted = true;
        read.secrets = true;
        read.program = QStringLiteral("3.1\u00b7x");
        read.made = 1700000000;
        const QString day =
            QLocale::system().toString(QDateTime::fromSecsSinceEpoch(read.made).date(), QLocale::ShortFormat);
        const ui::FileSummary summary = ui::summaryOf(read);
        QCOMPARE(summary.about, QString(QStringLiteral("An encrypted file, made by Zorv 3.1<U+00B7>x, on ") + day + u'.'));
        QVERIFY(!summary.plainSecrets);
        read.encrypted = false;
        QVERIFY(ui::summaryOf(read).plainSecrets);
        // No section, nothing to take.
        QVERIFY(summary.parts.isEmpty());
        QVERIFY(!summary.canTake);
    }

    void deviceLines_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("line");
        QTest::newRow("all of it") << "10.0.0.7" << "system" << true << "https://10.0.0.7:443/console" << QString::fromUtf8(
            "Lab KVM · 10.0.0.7 · its certificate is checked against the public list · console link to 10.0.0.7 · group Lab");
        QTest::newRow("unchecked, no password") << "kvm.test:8443" << "insecure" << false << "" << QString::fromUtf8(
            "Lab KVM · kvm.test:8443 · its certificate is not checked · no password · group Lab");
        QTest::newRow("a host with a slash") << "a/b\u00e9" << "pinned" << true << "" << QString::fromUtf8(
            "Lab KVM · a place that is no plain one: a/b<U+00E9> · group Lab");
        QTest::newRow("an international name") << "b\u00fccher.test:444" << "pinned" << true << "" << QString::fromUtf8(
            "Lab KVM · xn--bcher-kva.test:444 · group Lab");
        QTest::newRow("a number spelt otherwise") << "h" << "pinned" << true << "https://167772167/" << QString::fromUtf8(
            "Lab KVM · h · a console link that is no plain address: https://167772167/ · group Lab");
        QTest::newRow("hexadecimal") << "h" << "pinned" << true << "https://0x0a.0.0.7/" << QString::fromUtf8(
            "Lab KVM · h · a console link that is no plain address: https://0x0a.0.0.7/ · group Lab");
        QTest::newRow("IPv6 on its own port") << "h" << "pinned" << true << "https://[fe80::1]:8443/x" << QString::fromUtf8(
            "Lab KVM · h · console link to [fe80::1]:8443 · group Lab");
        QTest::newRow("a user in the link") << "h" << "pinned" << true << "https://me@kvm.test/" << QString::fromUtf8(
            "Lab KVM · h · a console link that is no plain address: https://me@kvm.test/ · group Lab");
        QTest::newRow("another scheme") << "h" << "pinned" << true << "ftp://kvm.test/" << QString::fromUtf8(
            "Lab KVM · h · a console link that is no plain address: ftp://kvm.test/ · group Lab");
        QTest::newRow("http on its own port") << "h" << "pinned" << true << "http://kvm.test:80/" << QString::fromUtf8(
            "Lab KVM · h · console link to kvm.test · group Lab");
    }
    void deviceLines()
    {
        FileContents::Device one;
        one.name = QStringLiteral("Lab KVM");
        one.group = QStringLiteral("Lab");
        QFETCH(QString, host);
        QFETCH(QString, tls);
        QFETCH(bool, password);
        QFETCH(QString, link);
        one.host = host;
        one.tls = tls;
        one.password = password;
        one.openUrl = link;
        QTEST(ui::deviceLine(one), "line");
    }

    void numericLabels()
    {
        for (const char* label : {"0", "123", "0x", "0xff"})
            QVERIFY2(ui::isNumericLabel(QString::fromLatin1(label)), label);
        for (const char* label : {"", "0xFF", "12a", "x0", "kvm"})
            QVERIFY2(!ui::isNumericLabel(QString::fromLatin1(label)), label);
        QCOMPARE(ui::placeShown(QStringLiteral("caf\u00e9.123")), QStringLiteral("a place that is no plain one: caf<U+00E9>.123"));
    }

    // Five devices: two new, one the same as another, two here already; then five notes.
    void devicesPart()
    {
        FileContents read;
        read.devices = QList<FileContents::Device>{device("A", true), device("B", false), device("C", true),
                                                    device("D", false, "A"), device("E", false)};
        ui::FileSummary summary = ui::summaryOf(read);
        QVariantMap part = partOf(summary, "devices");
        QCOMPARE(part.value("label").toString(), QStringLiteral("KVMs and servers: 2 to add"));
        QCOMPARE(part.value("hint").toString(),
                 QStringLiteral("2 are on this wall already and stay as they are. 1 are left out as the same device as "
                                "one that is here or earlier in the file (D: A)."));
        QVERIFY(part.value("can").toBool() && part.value("ticked").toBool());
        QCOMPARE(lineTexts(part), (QStringList{QString::fromUtf8("A · 10.0.0.1"), QString::fromUtf8("C · 10.0.0.1")}));
        QVERIFY(summary.canTake);

        read.devices = QList<FileContents::Device>();
        for (const char* name : {"P", "Q", "R", "S", "T"})
            read.devices->append(device(name, false, "K"));
        summary = ui::summaryOf(read);
        part = partOf(summary, "devices");
        QCOMPARE(part.value("hint").toString(), QStringLiteral("5 are left out as the same device as one that is here or "
                                                               "earlier in the file (P: K; Q: K; R: K; …)."));
        QVERIFY(!part.value("can").toBool() && !part.value("ticked").toBool());
        // A section that is there but takes nothing: its part is there, and nothing can be taken.
        QVERIFY(!summary.canTake);
    }

    void actionsPart()
    {
        FileContents::SavedEntry typing;
        typing.name = QStringLiteral("Log\u00b7in");
        typing.isText = true;
        typing.text = QStringLiteral("user\npass\u00b7");
        typing.enter = true;
        FileContents::SavedEntry keys;
        keys.name = QStringLiteral("Reboot");
        keys.keys = QStringLiteral("ControlLeft,AltLeft,Delete");
        keys.danger = true;
        FileContents::SavedEntry here = keys;
        here.isNew = false;
        typing.isNew = keys.isNew = true;
        FileContents read;
        read.actions = QList<FileContents::SavedEntry>{typing, keys, here};
        const QVariantMap part = partOf(ui::summaryOf(read), "actions");
        QCOMPARE(part.value("label").toString(), QStringLiteral("Saved actions: 2 to add"));
        QCOMPARE(part.value("hint").toString(), QStringLiteral("1 are left out: an action of that name is here already."));
        QCOMPARE(lineTexts(part), (QStringList{QString::fromUtf8("Log<U+00B7>in · types a text, then Enter"),
                                               QString::fromUtf8("Reboot · presses Ctrl+Alt+Del · asks before it runs")}));
        const QVariantList lines = part.value("lines").toList();
        QCOMPARE(lines.at(0).toMap().value("typed").toString(), QStringLiteral("user\u21b5\npass\u00b7"));
        QCOMPARE(lines.at(1).toMap().value("typed").toString(), QString());
    }

    void settingsParts()
    {
        FileContents read;
        read.alerts = FileContents::Alerts{};
        read.wall = FileContents::WallSettings{2.5, false};
        ui::FileSummary summary = ui::summaryOf(read);
        QVariantMap alerts = partOf(summary, "alerts");
        QCOMPARE(alerts.value("hint").toString(),
                 QStringLiteral("Replaces what is set here: alerts off, told about: nothing. The address this wall "
                                "sends them to is kept."));
        QVERIFY(alerts.value("can").toBool() && !alerts.value("ticked").toBool());
        QCOMPARE(alerts.value("lines").toList().size(), 0);
        const QVariantMap wall = partOf(summary, "wall");
        QCOMPARE(wall.value("label").toString(), QStringLiteral("Wall settings"));
        QCOMPARE(wall.value("hint").toString(),
                 QStringLiteral("Replaces what is set here: a picture every 2.5 s, does not ask for newer versions."));
        QVERIFY(wall.value("can").toBool() && !wall.value("ticked").toBool());
        QVERIFY(summary.canTake);

        read.alerts = FileContents::Alerts{true, true, QStringLiteral("hooks.test"),
                                           {"offline", "no_signal", "problem", "recovered", "odd\u00b7"}};
        read.wall = FileContents::WallSettings{2, std::nullopt};
        summary = ui::summaryOf(read);
        QCOMPARE(partOf(summary, "alerts").value("hint").toString(),
                 QStringLiteral("Replaces what is set here: alerts on, told about: went offline, lost its picture, has a "
                                "problem, is over, odd<U+00B7>. They will go to hooks.test, the address in the file."));
        QCOMPARE(partOf(summary, "wall").value("hint").toString(),
                 QStringLiteral("Replaces what is set here: a picture every 2 s."));
        // The parts come in the file's order of sections.
        QCOMPARE(summary.parts.first().toMap().value("key").toString(), QStringLiteral("alerts"));
    }

    void leftOut_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("said");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1 entry was left out: a1");
        QTest::newRow("five") << 5 << QStringLiteral("5 entries were left out: a1; a2; a3; a4; a5");
        QTest::newRow("seven") << 7 << QStringLiteral("7 entries were left out: a1; a2; a3; a4; a5…");
    }
    void leftOut()
    {
        QFETCH(int, count);
        FileContents read;
        for (int i = 1; i <= count; ++i)
            read.leftOut << QStringLiteral("a%1").arg(i);
        QTEST(ui::summaryOf(read).leftOut, "said");
    }
};

QTEST_GUILESS_MAIN(TestFileSummary)
#include "tst_file_summary.moc"
