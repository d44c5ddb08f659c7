// test-needs: display
// test-links: xcb-xtest xcb-xinput
#include "core/input/key_codes.h"
#include "support/x_typist.h"
#include "ui/control/x_key_source.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QProcess>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <unistd.h>
#include <string_view>

using zorv::input::hidUsage;
using zorv::input::Pressed;
using zorv::ui::KeySource;
using zorv::ui::XKeySource;

namespace {

// A window that counts the keys the desktop still gives it.
class CountingWindow : public QRasterWindow {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void paintEvent(QPaintEvent*) override {}
};

// logind's manager as far as a key source asks it: the session of a process, found for this
// process only (logind's own error for any other), and how often it was asked.
class SessionsOfProcesses : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit SessionsOfProcesses(QString own) : own(std::move(own)) {}
    int asked = 0;

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint pid, const QDBusMessage& message)
    {
        ++asked;
        if (pid == uint(::getpid()))
            return QDBusObjectPath(own);
        message.setDelayedReply(true);
        QDBusConnection(QStringLiteral("logind"))
            .send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                           QStringLiteral("PID %1 does not belong to any known session").arg(pid)));
        return {};
    }

private:
    QString own;
};

// A bus of its own where a fake logind owns logind's name; ended with its connections.
struct LogindBus {
    QProcess daemon;
    QString address;
    QDBusConnection logind{QString()};

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted() || !QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        logind = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
        return logind.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    // A key source's, hearing logind and the screen saver on this bus.
    XKeySource::Options options() const
    {
        XKeySource::Options options{true, 300};
        options.logins = QDBusConnection::connectToBus(address, QStringLiteral("logins"));
        options.desktop = options.logins;
        return options;
    }
    ~LogindBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("logins"));
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

// evdev codes of the keys typed here.
constexpr std::uint32_t keyA = 30;
constexpr std::uint32_t keyB = 48;
constexpr std::uint32_t keyC = 46;
constexpr std::uint32_t leftShift = 42;
constexpr std::uint32_t leftMeta = 125;
constexpr std::uint32_t rightControl = 97;

QStringList words(const QList<QList<QVariant>>& keys)
{
    QStringList out;
    for (const auto& told : keys) {
        const auto key = told.at(0).value<Pressed>();
        out << QStringLiteral("%1%2%3")
                   .arg(told.at(1).toBool() ? '+' : '-')
                   .arg(hidUsage(key))
                   .arg(told.at(2).toBool() ? QStringLiteral("s") : QString());
    }
    return out;
}

// Switches the display's keyboards (those of its hardware, not XTEST's) off or on, as the X
// server does when it leaves for another virtual terminal and comes back; how many it switched.
int switchKeyboards(bool on)
{
    int switched = 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const char name[] = "Device Enabled";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    xcb_input_xi_query_device_reply_t* devices =
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, 0), nullptr);
    if (atom && devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
            const std::string_view device(xcb_input_xi_device_info_name(it.data),
                                          std::size_t(xcb_input_xi_device_info_name_length(it.data)));
            // A keyboard switched off floats apart from the master keyboard; nothing else is off.
            const bool wanted = on ? !it.data->enabled : it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
            if (!wanted || device.find("XTEST") != std::string_view::npos)
                continue;
            const std::uint8_t value = on ? 1 : 0;
            xcb_input_xi_change_property(c, it.data->deviceid, XCB_PROP_MODE_REPLACE, 8, atom->atom, XCB_ATOM_INTEGER,
                                         1, &value);
            ++switched;
        }
    }
    std::free(devices);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the server has taken it in
    xcb_disconnect(c);
    return switched;
}

} // namespace

class XKeySourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Pressed>();
        qRegisterMetaType<KeySource::Lost>();
        QVERIFY(typist.opened());
        window.resize(300, 200);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // While taking, the grab keeps the keys from the desktop and they are told in order.
    void takenKeysAreTold()
    {
        XKeySource keys(&window, {true, 300});
        QSignalSpy told(&keys, &KeySource::keyChanged);
        QSignalSpy nothing(&keys, &KeySource::nothingIsDown);
        QVERIFY(keys.start(0xE4));
        QVERIFY(keys.rawInUse());
        QVERIFY(keys.rawWatched());
        keys.checkHearing();
        keys.setTaking(true);
        QVERIFY(keys.active());
        const int before = window.keys;
        typist.tap(keyA);
        typist.chord({leftShift, keyB});
        typist.tap(leftMeta);
        QTRY_COMPARE(told.count(), 8);
        QCOMPARE(words(told), (QStringList{"+4s", "-4s", "+225s", "+5s", "-5s", "-225s", "+227s", "-227s"}));
        QCOMPARE(told.at(0).at(3).toULongLong(), 1ull);
        QCOMPARE(nothing.count(), 3);
        QCOMPARE(window.keys, before);
        QCOMPARE(keys.counts().pending, 0);
        keys.setTaking(false);
        QVERIFY(!keys.active());
        // The grab ends on the key source's own connection: a key typed before the server has
        // taken that in is still grabbed (and not told), so it is typed again until one arrives.
        bool heard = false;
        for (int tries = 0; tries < 20 && !heard; ++tries) {
            typist.tap(keyC);
            heard = QTest::qWaitFor([&] { return window.keys > before; }, 250);
        }
        QVERIFY(heard);
        QCOMPARE(told.count(), 8);
    }

    void releaseKeyTapEndsTheTake()
    {
        XKeySource keys(&window, {true, 300});
        QSignalSpy told(&keys, &KeySource::keyChanged);
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        typist.tap(rightControl);
        QTRY_COMPARE(told.count(), 2);
        QVERIFY(!keys.active());
        // A run that ended its take on its own takes again when asked.
        keys.setTaking(true);
        QVERIFY(keys.active());
    }

    void programsTypingAreNotTold()
    {
        XKeySource keys(&window, {false, 300});
        QSignalSpy told(&keys, &KeySource::keyChanged);
        QSignalSpy typed(&keys, &KeySource::typedByAProgram);
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        typist.tap(keyA);
        typist.tap(keyB);
        QTRY_COMPARE(typed.count(), 1);
        QTest::qWait(100);
        QCOMPARE(told.count(), 0);
        QVERIFY(keys.active());
    }

    void restartsOnlyWhenNeeded()
    {
        XKeySource keys(&window, {true, 300});
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        QVERIFY(keys.start(0xE4));
        QVERIFY(keys.active());
        QVERIFY(keys.start(0x45));
        QVERIFY(!keys.active());
        keys.stop();
        QVERIFY(!keys.rawInUse());
        QCOMPARE(keys.counts().told, 0ull);
    }

    void windowWithoutNativeId()
    {
        QWindow never;
        XKeySource keys(&never, {true, 300});
        QVERIFY(!keys.start(0xE4));
        QVERIFY(!keys.active());
        QCOMPARE(keys.counts().pending, 0);
    }

    // The keys held when control is given back are carried into the next take's judging.
    void keysDownAreRead()
    {
        XKeySource keys(&window, {true, 300});
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        QSignalSpy told(&keys, &KeySource::keyChanged);
        typist.press(keyA);
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(keys.keysSwallowed().size(), 1);
        QCOMPARE(int(hidUsage(keys.keysDown().value(0))), 4);
        typist.release(keyA);
        QTRY_COMPARE(told.count(), 2);
        QVERIFY(keys.keysSwallowed().isEmpty());
    }

    // A key pressed while another window is in front gives the keys back to the desktop.
    void aKeyWithAnotherWindowInFrontEndsTheTake()
    {
        CountingWindow other;
        other.setGeometry(400, 0, 200, 200);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        XKeySource keys(&window, {true, 300});
        QSignalSpy lost(&keys, &KeySource::lostHearing);
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        QVERIFY(keys.active());
        typist.tap(keyA);
        QTRY_VERIFY(!keys.active());
        QCOMPARE(lost.count(), 0); // ended quietly: nothing was lost
        keys.stop();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // logind says this session is no longer the one in front (another virtual terminal is):
    // the take ends as on a session change.
    void anotherVirtualTerminalEndsTheTake()
    {
        LogindBus bus;
        QVERIFY(bus.start());
        QDBusConnection& logind = bus.logind;
        qputenv("XDG_SESSION_ID", "c7");
        {
            const XKeySource::Options options = bus.options();
            XKeySource keys(&window, options);
            QSignalSpy lost(&keys, &KeySource::lostHearing);
            QVERIFY(keys.start(0xE4));
            keys.setTaking(true);
            auto changed = [&](const QString& path, bool active) {
                QDBusMessage message = QDBusMessage::createSignal(
                    path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
                message << QStringLiteral("org.freedesktop.login1.Session")
                        << QVariantMap{{QStringLiteral("Active"), active}} << QStringList();
                QVERIFY(logind.send(message));
            };
            changed(QStringLiteral("/org/freedesktop/login1/session/c8"), false); // another session's
            changed(QStringLiteral("/org/freedesktop/login1/session/c7"), true);
            QTest::qWait(300);
            QVERIFY(keys.active());
            changed(QStringLiteral("/org/freedesktop/login1/session/c7"), false);
            QTRY_COMPARE(lost.count(), 1);
            QCOMPARE(lost.first().first().value<KeySource::Lost>(), KeySource::Lost::AnotherDevozid);
            QVERIFY(!keys.active());
        }
        qunsetenv("XDG_SESSION_ID");
    }

    // Without XDG_SESSION_ID (a program started outside the session's own environment) the
    // session followed is the one logind names for this process: another session locked or
    // left for another virtual terminal leaves the take alone, this one's Lock ends it.
    void withoutASessionIdTheSessionOfThisProcessCounts()
    {
        LogindBus bus;
        QVERIFY(bus.start());
        QDBusConnection& logind = bus.logind;
        SessionsOfProcesses sessions(QStringLiteral("/org/freedesktop/login1/session/_32"));
        QVERIFY(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &sessions,
                                      QDBusConnection::ExportAllSlots));
        qunsetenv("XDG_SESSION_ID");
        {
            const XKeySource::Options options = bus.options();
            XKeySource keys(&window, options);
            QSignalSpy lost(&keys, &KeySource::lostHearing);
            QVERIFY(keys.start(0xE4));
            keys.setTaking(true);
            QTRY_COMPARE(sessions.asked, 1);
            // A round trip on the key source's own connection: its answer, and what it asked of
            // the bus after it, are through.
            const auto roundTrip = [&] {
                QDBusMessage ask = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
                ask << quint32(::getpid());
                QCOMPARE(options.logins.call(ask, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
                QCoreApplication::processEvents();
            };
            roundTrip();
            roundTrip();
            const auto send = [&](const QString& session, const QString& interface, const QString& name,
                                  const QVariantList& arguments) {
                QDBusMessage message =
                    QDBusMessage::createSignal(u"/org/freedesktop/login1/session/"_qs + session, interface, name);
                message.setArguments(arguments);
                QVERIFY(logind.send(message));
            };
            const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
            const QString session = QStringLiteral("org.freedesktop.login1.Session");
            send(QStringLiteral("c8"), session, QStringLiteral("Lock"), {});
            send(QStringLiteral("c8"), properties, QStringLiteral("PropertiesChanged"),
                 {session, QVariantMap{{QStringLiteral("Active"), false}}, QStringList()});
            roundTrip();
            QVERIFY(keys.active());
            QCOMPARE(lost.count(), 0);
            send(QStringLiteral("_32"), session, QStringLiteral("Lock"), {});
            QTRY_COMPARE(lost.count(), 1);
            QCOMPARE(lost.first().first().value<KeySource::Lost>(), KeySource::Lost::AnotherDevozid);
            QVERIFY(!keys.active());
        }
    }

    // The X server switches every keyboard off at once, as it does when it leaves for another
    // virtual terminal: a session change, not a keyboard gone.
    void everyKeyboardSwitchedOffIsASessionChange()
    {
        XKeySource keys(&window, {true, 300});
        QSignalSpy lost(&keys, &KeySource::lostHearing);
        QVERIFY(keys.start(0xE4));
        keys.setTaking(true);
        QVERIFY(switchKeyboards(false) > 0);
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(lost.first().first().value<KeySource::Lost>(), KeySource::Lost::AnotherDevozid);
        QVERIFY(!keys.active());
        QVERIFY(switchKeyboards(true) > 0);
    }

private:
    CountingWindow window;
    zorv::test::XTypist typist;
};

QTEST_MAIN(XKeySourceTest)
#include "tst_x_key_source.moc"
