// test-needs: keyring
#include "core/records/own_actions.h"
#include "core/secrets/secret_store.h"
#include "core/store/settings.h"
#include "support/memory_secrets.h"
#include "support/read_only_folder.h"
#include "support/settings_fixture.h"
// The base layer's wipe watch, compiled in here rather than into every test.
#include "../../base/support/wipe_watch.cpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using zorv::core::ActionKind;
using zorv::core::OwnAction;
using zorv::core::OwnActions;
using zorv::core::SecretStore;
using zorv::core::Settings;

namespace {

OwnActions::Typed keysAction(const QString& name, const QString& keys = u"ControlLeft,AltLeft,Delete"_qs)
{
    return OwnActions::Typed{name, ActionKind::Keys, keys, QString(), false, false};
}

OwnActions::Typed textAction(const QString& name, const QString& text, bool enter = false)
{
    return OwnActions::Typed{name, ActionKind::Text, QString(), text, enter, false};
}

QString errorOf(const zorv::base::Error& error)
{
    return error.codeText() + u" | " + error.messageText();
}

} // namespace

class OwnActionsTest : public QObject {
    Q_OBJECT

private:
    // The system's saved secrets, as the program keeps them: the texts are looked for there.
    std::unique_ptr<SecretStore> keyring = zorv::core::windowsSecrets(u"ZORV Devozid"_qs);
    QTemporaryDir folder;
    QString path;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<OwnActions> actions;

    QStringList keyringNames()
    {
        QStringList names = keyring->names().value();
        names.sort();
        return names;
    }

    void restart()
    {
        actions.reset();
        settings = std::make_unique<Settings>(path);
        actions = std::make_unique<OwnActions>(*settings, *keyring);
    }

    QString textOf(const OwnAction& action)
    {
        auto runnable = actions->withText(action);
        return runnable ? runnable->typed : errorOf(runnable.error());
    }

private Q_SLOTS:
    void init()
    {
        for (const QString& name : keyring->names().value())
            QVERIFY(keyring->erase(name).ok());
        QFile::remove(folder.filePath(u"settings.json"_qs));
        path = folder.filePath(u"settings.json"_qs);
        restart();
    }

    void twoWindowsAndTheChangeCounter()
    {
        QSignalSpy changes(actions.get(), &OwnActions::changed);
        const auto added = actions->add(keysAction(u"Reboot"_qs));
        QVERIFY(added.ok());
        QCOMPARE(added->changed, 0);
        QCOMPARE(added->id.size(), 8);
        const QList<zorv::core::SavedAction> first = actions->all();
        const QList<zorv::core::SavedAction> second = actions->all();

        const auto changed = actions->change(first[0].id, first[0].changed, keysAction(u"Reboot now"_qs));
        QVERIFY(changed.ok());
        QCOMPARE(changed->changed, 1);
        QCOMPARE(changes.size(), 2);

        const QString stale = u"changed | \"Reboot now\" was changed since you opened this list. Look at it again before %1 it."_qs;
        QCOMPARE(errorOf(actions->change(second[0].id, second[0].changed, keysAction(u"Other"_qs)).error()),
                 stale.arg(u"changing"));
        QCOMPARE(errorOf(actions->remove(second[0].id, second[0].changed).error()), stale.arg(u"removing"));
        QCOMPARE(errorOf(actions->toRun(second[0].id, second[0].changed).error()), stale.arg(u"running"));
        QCOMPARE(changes.size(), 2);

        QVERIFY(actions->toRun(first[0].id, 1).ok());
        QVERIFY(actions->remove(first[0].id, 1).ok());
        QCOMPARE(errorOf(actions->remove(first[0].id, 1).error()), u"not_found | Unknown action"_qs);
        QCOMPARE(errorOf(actions->toRun(first[0].id, 1).error()), u"not_found | That saved action no longer exists"_qs);
        QCOMPARE(errorOf(actions->change(first[0].id, 1, keysAction(u"X"_qs)).error()), u"not_found | Unknown action"_qs);
        QVERIFY(actions->all().isEmpty());
    }

    void textsStayOutOfTheSettingsAndSurviveARestart()
    {
        const QString secret = u"hunter2 is the password"_qs;
        const auto added = actions->add(textAction(u"Sign in"_qs, secret, true));
        QVERIFY(added.ok());
        QVERIFY(added->enter);
        const QString id = added->id;
        QCOMPARE(keyringNames(), QStringList({u"action:" + id + u":a1"}));
        QVERIFY(!fixture::readFile(path).contains("hunter2"));
        QVERIFY(fixture::readFile(path).contains(id.toLatin1()));

        restart();
        const auto stored = actions->toRun(id, 0);
        QVERIFY(stored.ok());
        QCOMPARE(textOf(*stored), secret);
        QVERIFY(actions->withText(*stored)->enter);
        QCOMPARE(actions->forFile().value(0).text, secret);
        {
            // The texts handed out for a file, and a typed record, are zeroed when they go.
            WipeWatch watch;
            const void* block = nullptr;
            {
                const QList<OwnActions::Typed> forFile = actions->forFile();
                block = forFile.value(0).text.constData();
            }
            QVERIFY(watch.of(block) && watch.of(block)->allZero);
            OwnActions::Typed* typed = new OwnActions::Typed(textAction(u"Sign in"_qs, QString(secret).append(u'.')));
            block = typed->text.constData();
            delete typed;
            QVERIFY(watch.of(block) && watch.of(block)->allZero);
        }

        // A new text goes under the other letter; the old one is forgotten once the list is saved.
        const QString other = u"correct horse battery staple"_qs;
        QVERIFY(actions->change(id, 0, textAction(u"Sign in"_qs, other)).ok());
        QCOMPARE(keyringNames(), QStringList({u"action:" + id + u":b1"}));
        QVERIFY(actions->list()[0].textKey.startsWith(u"b:"));
        QVERIFY(!fixture::readFile(path).contains("horse"));
        // No new text: the text and its key stay.
        const QString key = actions->list()[0].textKey;
        QVERIFY(actions->change(id, 1, textAction(u"Sign in again"_qs, QString())).ok());
        QCOMPARE(actions->list()[0].textKey, key);
        restart();
        QCOMPARE(textOf(actions->list()[0]), other);
        // Back to "a", then into a keys action: the text is forgotten.
        QVERIFY(actions->change(id, 2, textAction(u"Sign in"_qs, u"third"_qs)).ok());
        QCOMPARE(keyringNames(), QStringList({u"action:" + id + u":a1"}));
        QVERIFY(actions->change(id, 3, keysAction(u"Sign in"_qs)).ok());
        QVERIFY(keyringNames().isEmpty());
        QCOMPARE(actions->list()[0].textKey, QString());
    }

    void textsAreCutIntoChunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("2500 bytes") << QString(1250, QChar(0xE9)) << QList<int>{2500};
        QTest::newRow("1250 two-byte characters, then one more byte")
            << QString(1250, QChar(0xE9)) + u'y' << QList<int>{2500, 1};
        QString wide;
        for (int i = 0; i < 2000; ++i)
            wide.append(QString::fromUcs4(U"\U0001F600", 1));
        QTest::newRow("2000 characters outside the BMP") << wide << QList<int>{2500, 2500, 2500, 500};
        QTest::newRow("a leading byte order mark stays") << u"\uFEFFabc"_qs << QList<int>{6};
    }

    void textsAreCutIntoChunks()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, chunks);
        MemorySecrets secrets;
        OwnActions own(*settings, secrets);
        const auto added = own.add(textAction(u"Long"_qs, text));
        QVERIFY2(added.ok(), added.ok() ? "" : added.error().message.c_str());
        const OwnAction action = own.list()[0];
        const QByteArray stamp = action.textKey.mid(2).toLatin1();
        QCOMPARE(secrets.entries.size(), chunks.size());
        for (int j = 1; j <= chunks.size(); ++j) {
            const QByteArray chunk = secrets.find(u"action:" + action.id + u":a" + QString::number(j));
            const QByteArray head = "ZORV-ACTION-1\n" + action.id.toLatin1() + '\n' + stamp + ' '
                                    + QByteArray::number(j) + '/' + QByteArray::number(chunks.size()) + '\n';
            QVERIFY(chunk.startsWith(head));
            QCOMPARE(chunk.size() - head.size(), chunks[j - 1]);
        }
        const auto runnable = own.withText(action);
        QVERIFY(runnable.ok());
        QCOMPARE(runnable->typed, text);
    }

    void aTextThatCannotBeReadIsNoText_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("second chunk gone") << "gone";
        QTest::newRow("another stamp") << "stamp";
        QTest::newRow("another id") << "id";
        QTest::newRow("not UTF-8") << "utf8";
        QTest::newRow("cut inside a character") << "cut";
    }

    void aTextThatCannotBeReadIsNoText()
    {
        QFETCH(QString, damage);
        const auto added = actions->add(textAction(u"Type"_qs, QString(1300, QChar(0xE9))));
        QVERIFY(added.ok());
        const OwnAction action = actions->list()[0];
        const QString second = u"action:" + action.id + u":a2";
        QByteArray chunk = keyring->find(second);
        if (damage == u"gone")
            keyring->forget(second);
        else if (damage == u"stamp")
            chunk.replace(action.textKey.mid(2).toLatin1(), "0123456789abcdef");
        else if (damage == u"id")
            chunk.replace(action.id.toLatin1(), "00000000");
        else if (damage == u"utf8")
            chunk[chunk.size() - 1] = '\xff';
        else
            chunk.append("\xc3");
        if (damage != u"gone")
            QVERIFY(keyring->keep(second, chunk).ok());
        QCOMPARE(textOf(action),
                 u"no_text | The system does not hand out the text that was saved for \"Type\", or none is kept on this "
                 "PC. Nothing was typed. Edit the action and type its text again."_qs);
        QCOMPARE(actions->forFile().value(0).text, QString());
        // Changing it without a new text keeps the unreadable key; with one it is stored anew.
        QVERIFY(actions->change(action.id, 0, textAction(u"Type"_qs, QString())).ok());
        QVERIFY(actions->change(action.id, 1, textAction(u"Type"_qs, u"again"_qs)).ok());
        QCOMPARE(textOf(actions->list()[0]), u"again"_qs);
    }

    void whatWasTypedIsChecked_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        const int keys = int(ActionKind::Keys);
        const int text = int(ActionKind::Text);
        const QString power = u"invalid | The keyboard's Power key is not sent. A machine's power is under Power."_qs;
        const QString noKey = u"invalid | Choose at least one key"_qs;
        QTest::newRow("a good combination") << keys << "Three" << "ControlLeft,AltLeft,Delete" << "" << "";
        QTest::newRow("Power") << keys << "P" << "Power" << "" << power;
        QTest::newRow("Power among others") << keys << "P" << "ControlLeft,Power" << "" << power;
        QTest::newRow("a lower-case first letter") << keys << "P" << "controlLeft" << "" << noKey;
        QTest::newRow("nine key names") << keys << "P" << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG,KeyH,KeyI" << "" << noKey;
        QTest::newRow("no keys") << keys << "P" << "" << "" << noKey;
        const QString names = u"\" names no key: keys are written as ControlLeft, AltLeft, ShiftLeft, MetaLeft, KeyA, "
                              "Digit1, F5, Enter or Delete."_qs;
        QTest::newRow("a name that is no key") << keys << "P" << "ControlLeft,Foo" << "" << u"invalid | \"Foo"_qs + names;
        QTest::newRow("a short name of a key") << keys << "P" << "Ctrl,KeyA" << "" << u"invalid | \"Ctrl"_qs + names;
        QTest::newRow("every name a key's")
            << keys << "K" << "MetaLeft,ShiftRight,NumpadEnter,F12,Backquote,ContextMenu" << "" << "";
        QTest::newRow("161 characters of keys") << keys << "P" << QString(161, u'K') << ""
            << "invalid | keys: this may have 160 characters at the most";
        QTest::newRow("keys are measured for a text action too") << text << "P" << QString(161, u'K') << "abc"
            << "invalid | keys: this may have 160 characters at the most";
        QTest::newRow("2000 characters") << text << "T" << "" << QString(2000, u't') << "";
        QTest::newRow("2001 characters") << text << "T" << "" << QString(2001, u't')
            << "invalid | text: this may have 2000 characters at the most";
        QTest::newRow("half a character") << text << "T" << "" << u"ab\xD800"_qs
            << "invalid | text: this has half a character in it, which no keyboard types";
        QTest::newRow("no text") << text << "T" << "" << "" << "invalid | Enter the text to type";
        QTest::newRow("no name") << keys << "  " << "KeyA" << "" << "invalid | name: a name is needed";
        QTest::newRow("a name of two lines") << keys << "a\nb" << "KeyA" << ""
            << "invalid | name: this has to be one line: no line breaks or control characters, and nothing "
               "that turns the direction of the writing round";
        QTest::newRow("a name of 61 characters") << keys << QString(61, u'n') << "KeyA" << ""
            << "invalid | name: this may have 60 characters at the most";
    }

    void whatWasTypedIsChecked()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const OwnActions::Typed typed{name, ActionKind(kind), keys, text, true, true};
        const auto added = actions->add(typed);
        QCOMPARE(added.ok() ? QString() : errorOf(added.error()), error);
        if (!added.ok()) {
            QVERIFY(actions->all().isEmpty());
            QVERIFY(keyringNames().isEmpty());
            return;
        }
        const OwnAction stored = actions->list()[0];
        QCOMPARE(stored.enter, ActionKind(kind) == ActionKind::Text); // never for keys
        QCOMPARE(stored.keys, ActionKind(kind) == ActionKind::Keys ? keys : QString());
        QVERIFY(stored.danger);
        QVERIFY(OwnActions::acceptable(stored));
    }

    // An entry kept before its keys were judged by name is read and listed as it was, and
    // running it says why nothing was pressed.
    void anEntryThatNamesNoKeyIsKeptButNotSent()
    {
        OwnAction kept;
        kept.id = u"0123abcd"_qs;
        kept.name = u"Odd"_qs;
        kept.keys = u"ControlLeft,Foo"_qs;
        const std::optional<OwnAction> read = zorv::core::actionFromJson(zorv::core::actionToJson(kept));
        QVERIFY(read);
        QCOMPARE(read->keys, kept.keys);
        QCOMPARE(errorOf(actions->withText(kept).error()),
                 u"invalid | Nothing was pressed: the keys of \"Odd\" name \"Foo\", which is no key. Change them in "
                 "Settings → Saved actions."_qs);
        kept.keys = u"ControlLeft,KeyA"_qs;
        QCOMPARE(actions->withText(kept)->combo, kept.keys);
    }

    void aFailedSettingsSaveLeavesEverythingAsItWas()
    {
        const auto added = actions->add(textAction(u"Type"_qs, u"first text"_qs));
        QVERIFY(added.ok());
        const QStringList names = keyringNames();
        const QByteArray file = fixture::readFile(path);
        QSignalSpy changes(actions.get(), &OwnActions::changed);
        {
            ReadOnlyFolder readOnly(folder.path());
            if (!readOnly.held())
                QSKIP("the folder cannot be made read-only here");
            const auto changed = actions->change(added->id, 0, textAction(u"Type"_qs, u"second text"_qs));
            QVERIFY(!changed.ok());
            QVERIFY(errorOf(changed.error()).startsWith(u"not_saved | The change to this action could not be saved ("));
            QVERIFY(errorOf(changed.error()).endsWith(u"), so nothing was changed."));
            QCOMPARE(changes.size(), 1);
            QCOMPARE(keyringNames(), names);
            // Lists opened before no longer match.
            QCOMPARE(actions->toRun(added->id, 0).error().code, std::string("changed"));
            QCOMPARE(actions->list()[0].changed, 2);

            const auto more = actions->add(textAction(u"More"_qs, u"more text"_qs));
            QVERIFY(errorOf(more.error()).startsWith(u"not_saved | The new action could not be saved ("));
            QCOMPARE(keyringNames(), names);
            QCOMPARE(actions->all().size(), 1);
            QVERIFY(!actions->remove(added->id, 2).ok());
            QCOMPARE(keyringNames(), names);
        }
        QCOMPARE(fixture::readFile(path), file);
        QCOMPARE(textOf(actions->list()[0]), u"first text"_qs);
        QVERIFY(actions->change(added->id, 2, textAction(u"Type"_qs, u"second text"_qs)).ok());
        QCOMPARE(actions->list()[0].changed, 3);
    }

    void aTextThatCannotBeKeptChangesNothing()
    {
        MemorySecrets secrets;
        secrets.keepFailsAt = 2;
        OwnActions own(*settings, secrets);
        const auto added = own.add(textAction(u"Long"_qs, QString(1500, QChar(0xE9))));
        QCOMPARE(errorOf(added.error()),
                 u"not_saved | The new action could not be saved (The secret could not be kept.), so nothing was changed."_qs);
        QVERIFY(secrets.entries.isEmpty());
        QVERIFY(own.all().isEmpty());
    }

    void theCounterHasAnEnd()
    {
        QVERIFY(actions->add(keysAction(u"Old"_qs)).ok());
        Settings::Values values = settings->values();
        values.actions[0].changed = 999999998;
        QVERIFY(settings->save(values).ok());
        const QString id = values.actions[0].id;
        QCOMPARE(actions->change(id, 999999998, keysAction(u"Older"_qs))->changed, 999999999);
        QCOMPARE(errorOf(actions->change(id, 999999999, keysAction(u"Oldest"_qs)).error()),
                 u"invalid | This action was changed as often as an action can be. Remove it, and save it anew."_qs);
    }

    void fiveHundredAreKept()
    {
        QList<OwnAction> many;
        for (int i = 0; i < 500; ++i)
            many.append(OwnAction{QString::number(i, 16).rightJustified(8, u'0'), u"A"_qs, ActionKind::Keys,
                                  u"KeyA"_qs, false, false, 0, QString()});
        Settings::Values values = settings->values();
        values.actions = many;
        QVERIFY(settings->save(values).ok());
        QCOMPARE(errorOf(actions->add(OwnActions::Typed{}).error()),
                 u"too_many | No more than 500 saved actions are kept. Remove one before adding another."_qs);
        QVERIFY(actions->remove(many[7].id, 0).ok());
        QVERIFY(actions->add(keysAction(u"One more"_qs)).ok());
    }

    void removeForgetsBothLetters()
    {
        const auto added = actions->add(keysAction(u"Keys"_qs));
        QVERIFY(keyring->keep(u"action:" + added->id + u":a1", "left").ok());
        QVERIFY(keyring->keep(u"action:" + added->id + u":b3", "left").ok());
        QVERIFY(actions->remove(added->id, 0).ok());
        QVERIFY(keyringNames().isEmpty());
    }

    void namesAreFolded_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("same");
        QTest::newRow("case") << "REBOOT" << "Reboot" << true;
        QTest::newRow("ligature fi") << "file" << u"\uFB01le"_qs << true;
        QTest::newRow("angstrom sign") << u"\u00C5"_qs << u"\u212B"_qs << true;
        QTest::newRow("ring above, apart") << u"\u00C5"_qs << u"a\u030A"_qs << true;
        QTest::newRow("sharp s") << u"Stra\u00DFe"_qs << "STRASSE" << true;
        QTest::newRow("dotted capital I") << u"\u0130stanbul"_qs << u"i\u0307stanbul"_qs << true;
        QTest::newRow("an invisible joiner") << u"Re\u200Dboot"_qs << "reboot" << true;
        QTest::newRow("a variation selector") << u"Go\uFE0F"_qs << "go" << true;
        QTest::newRow("inner spaces") << "Power  off" << "power off" << true;
        QTest::newRow("other letters") << "Reboot" << "Rebooted" << false;
        QTest::newRow("a mark that shows") << u"e\u0301"_qs << "e" << false;
    }

    void namesAreFolded()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, same);
        QCOMPARE(OwnActions::foldedName(stored) == OwnActions::foldedName(typed), same);
        QVERIFY(actions->add(keysAction(stored)).ok());
        QCOMPARE(actions->hasName(typed), same);
        const auto fromFile = actions->addFromFile(keysAction(typed));
        QCOMPARE(fromFile.ok(), !same);
        if (same) {
            QCOMPARE(errorOf(fromFile.error()),
                     u"duplicate | A saved action of this name is already here. Nothing was replaced."_qs);
            QVERIFY(actions->add(keysAction(typed)).ok()); // only a file is refused
        }
    }
};

QTEST_GUILESS_MAIN(OwnActionsTest)
#include "tst_own_actions.moc"
