#include "core/net/answer_soon.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

class AnswerSoonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anAnswerKnownAtOnceComesAfterTheCallReturns()
    {
        QObject context;
        bool answered = false;
        zorv::core::answerSoon(&context, [&] { answered = true; });
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
    }

    void anAnswerForAContextThatWentIsDropped()
    {
        bool answered = false;
        {
            QObject context;
            zorv::core::answerSoon(&context, [&] { answered = true; });
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(AnswerSoonTest)
#include "tst_answer_soon.moc"
