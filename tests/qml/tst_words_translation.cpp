// Words: every text is a translation in the context "Words", and its tables keep their words
// while their labels follow a translation. The state words are those the wall records carry.
#include "core/wall/wall_records.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTranslator>
#include <QtTest>

void qml_register_types_Zorv();

namespace {

// Marks every text of the context "Words" and no other.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "Words") != 0)
            return {};
        return QStringLiteral("«") + QString::fromUtf8(sourceText) + QStringLiteral("»");
    }
    bool isEmpty() const override { return false; }
};

} // namespace

class WordsTranslationTest : public QObject {
    Q_OBJECT

private:
    QQmlEngine m_engine;
    QObject* m_words = nullptr;

    QVariantMap table(const char* name) const { return m_words->property(name).toMap(); }

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent reach(&m_engine);
        reach.setData("import QtQuick\nimport Zorv\nQtObject { readonly property QtObject words: Words }", QUrl());
        QObject* root = reach.create();
        QVERIFY2(root, qPrintable(reach.errorString()));
        root->setParent(this);
        m_words = root->property("words").value<QObject*>();
        QVERIFY(m_words);
    }

    // Texts name this system where they would have named another, and keep one ellipsis sign.
    void textsAsShown()
    {
        const QMetaObject* meta = m_words->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString text = property.read(m_words).toString();
            QVERIFY2(!text.contains(QStringLiteral("Windows")), property.name());
            QVERIFY2(!text.contains(QStringLiteral("...")) || qstrcmp(property.name(), "asking") == 0, property.name());
        }
    }

    void everyTextAndLabelFollowsATranslation()
    {
        const QVariantMap codesBefore = table("codes");
        const QVariantMap refusalsBefore = table("refusals");
        MarkingTranslator marking;
        QCoreApplication::installTranslator(&marking);
        m_engine.retranslate();

        const QMetaObject* meta = m_words->metaObject();
        int texts = 0;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.metaType().id() != QMetaType::QString)
                continue;
            ++texts;
            const QString text = property.read(m_words).toString();
            QVERIFY2(text.startsWith(u'«') && text.endsWith(u'»'), property.name());
        }
        QCOMPARE(texts, 426);
        for (const char* name : {"states", "serverStates", "kinds", "can"}) {
            const QVariantMap labels = table(name);
            for (auto it = labels.cbegin(); it != labels.cend(); ++it)
                QVERIFY2(it.value().toString().startsWith(u'«') && !it.key().startsWith(u'«'), name);
        }
        // Words and statuses shared with the server never change with a translation.
        QCOMPARE(table("codes"), codesBefore);
        QCOMPARE(table("refusals"), refusalsBefore);

        QCoreApplication::removeTranslator(&marking);
        m_engine.retranslate();
        QCOMPARE(m_words->property("signIn").toString(), QStringLiteral("Sign in"));
        QCOMPARE(table("states").value(QStringLiteral("error")).toString(), QStringLiteral("Problem"));
    }

    void stateWordsAreThoseOfTheWall_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("state");
        // The device codes the drivers report, and the state under which the wall shows each.
        QTest::newRow("unreachable") << "unreachable" << "offline";
        QTest::newRow("timeout") << "timeout" << "offline";
        QTest::newRow("dropped") << "dropped" << "offline";
        QTest::newRow("auth_failed") << "auth_failed" << "auth";
        QTest::newRow("no_password") << "no_password" << "auth";
        QTest::newRow("no_sign_in") << "no_sign_in" << "error";
        QTest::newRow("https_only") << "https_only" << "error";
        QTest::newRow("cert_mismatch") << "cert_mismatch" << "error";
        QTest::newRow("cert_invalid") << "cert_invalid" << "error";
        QTest::newRow("in_use") << "in_use" << "busy";
        QTest::newRow("no_stream") << "no_stream" << "connecting";
        QTest::newRow("power_led_unwired") << "power_led_unwired" << "online";
    }

    void stateWordsAreThoseOfTheWall()
    {
        QFETCH(QString, code);
        QFETCH(QString, state);
        const QVariantMap states = table("states");
        const QStringList wallStates = {QStringLiteral("connecting"), QStringLiteral("online"), QStringLiteral("no_signal"),
                                        QStringLiteral("offline"), QStringLiteral("auth"), QStringLiteral("error"),
                                        QStringLiteral("busy")};
        QCOMPARE(QStringList(states.keys()).size(), wallStates.size());
        for (const QString& word : wallStates)
            QVERIFY2(states.contains(word), qPrintable(word));
        QVERIFY(states.contains(zorv::core::Status().state));
        QCOMPARE(table("codes").value(code).toString(), state);
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    WordsTranslationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_words_translation.moc"
