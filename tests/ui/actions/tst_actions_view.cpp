#include "ui/actions/actions_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using ui::ActionsView;

namespace {

QVariantMap textForm()
{
    return {{QStringLiteral("kind"), QStringLiteral("text")},
            {QStringLiteral("machine"), QStringLiteral("web-1")},
            {QStringLiteral("problem"), QString()}};
}

const QString cannot = QStringLiteral("The clipboard text cannot be typed. Use at most 2,000 characters and complete "
                                      "Unicode characters. Nothing was sent.");

} // namespace

class TestActionsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settersSignalOnlyOnChange()
    {
        ActionsView view;
        QSignalSpy questions(&view, &ActionsView::questionChanged);
        QSignalSpy busy(&view, &ActionsView::busyChanged);
        const QVariantMap question{{QStringLiteral("title"), QStringLiteral("Reboot KVM")}};
        view.setQuestion(question);
        view.setQuestion(QVariantMap(question));
        view.setQuestion({});
        view.setQuestion({});
        QCOMPARE(questions.size(), 2);
        view.setBusy(false);
        view.setBusy(true);
        view.setBusy(true);
        QCOMPARE(busy.size(), 1);
    }

    void requests()
    {
        ActionsView view;
        QSignalSpy answered(&view, &ActionsView::answered);
        QSignalSpy textForm(&view, &ActionsView::textFormAsked);
        QSignalSpy open(&view, &ActionsView::openAsked);
        view.answer(true);
        view.answerWith(true, 30, true);
        QCOMPARE(answered.at(0), (QVariantList{true, -1, false}));
        QCOMPARE(answered.at(1), (QVariantList{true, 30, true}));
        view.openText(QStringLiteral("pc/a"));
        QCOMPARE(textForm.size(), 1);
        QCOMPARE(open.size(), 0);
        QCOMPARE(view.read(QStringLiteral("ControlLeft,AltLeft,Delete")), QStringLiteral("Ctrl+Alt+Del"));
        view.tell(QStringLiteral("bad"), false);
        QCOMPARE(view.notices()->data(view.notices()->index(0), ui::Notices::KindRole).toString(), QStringLiteral("error"));
        view.notices()->setSeen(false);
        view.tellWhenSeen(QStringLiteral("later"), true);
        QVERIFY(view.notices()->all().last().waitsToBeSeen);
    }

    // The clipboard lands only in the text form it was read for.
    void clipboard_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("good") << "text" << true << false << "dir" << "" << true;
        QTest::newRow("2000") << "text" << true << false << QString(2000, u'x') << "" << true;
        QTest::newRow("2001") << "text" << true << false << QString(2001, u'x') << cannot << false;
        QTest::newRow("half a pair") << "text" << true << false << QString(QChar(0xD83D)) << cannot << false;
        QTest::newRow("empty") << "text" << true << false << ""
                               << "The clipboard has no text to type." << false;
        QTest::newRow("keys form") << "keys" << true << false << "dir" << "-" << false;
        QTest::newRow("busy") << "text" << true << true << "dir" << "-" << false;
        QTest::newRow("not allowed") << "text" << false << false << "dir" << "-" << false;
        QTest::newRow("no form") << "" << true << false << "dir" << "-" << false;
    }
    void clipboard()
    {
        QFETCH(QString, kind);
        QFETCH(bool, allowed);
        QFETCH(bool, busy);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        QFETCH(bool, loaded);
        ActionsView view;
        view.useClipboard([text] { return text; });
        view.setAllowed(allowed);
        view.setBusy(busy);
        QVariantMap form = textForm();
        form.insert(QStringLiteral("kind"), kind);
        if (!kind.isEmpty())
            view.setForm(form);
        QSignalSpy forms(&view, &ActionsView::formChanged);
        QSignalSpy clip(&view, &ActionsView::clipboardLoaded);
        view.loadClipboard();
        QCOMPARE(clip.size(), loaded ? 1 : 0);
        if (problem == u"-") {
            QCOMPARE(forms.size(), 0);
            return;
        }
        QCOMPARE(view.form().value(QStringLiteral("problem")).toString(), problem);
        if (loaded)
            QCOMPARE(clip.first().first().toString(), text);
    }

    void goodTextClearsAnEarlierProblem()
    {
        ActionsView view;
        QString board;
        view.useClipboard([&board] { return board; });
        view.setAllowed(true);
        view.setForm(textForm());
        view.loadClipboard();
        QCOMPARE(view.form().value(QStringLiteral("problem")).toString(), QStringLiteral("The clipboard has no text to type."));
        board = QStringLiteral("ipconfig /all");
        QSignalSpy clip(&view, &ActionsView::clipboardLoaded);
        view.loadClipboard();
        QCOMPARE(view.form().value(QStringLiteral("problem")).toString(), QString());
        QCOMPARE(clip.size(), 1);
    }

    // A form replaced while the clipboard was read takes nothing.
    void formChangedWhileReading()
    {
        ActionsView view;
        view.setAllowed(true);
        view.setForm(textForm());
        view.useClipboard([&view] {
            QVariantMap other = textForm();
            other.insert(QStringLiteral("machine"), QStringLiteral("web-2"));
            view.setForm(other);
            return QStringLiteral("dir");
        });
        QSignalSpy clip(&view, &ActionsView::clipboardLoaded);
        view.loadClipboard();
        QCOMPARE(clip.size(), 0);
        QCOMPARE(view.form().value(QStringLiteral("machine")).toString(), QStringLiteral("web-2"));
    }
};

QTEST_GUILESS_MAIN(TestActionsView)
#include "tst_actions_view.moc"
