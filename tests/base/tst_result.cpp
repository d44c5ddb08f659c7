#include "base/result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTest>

#include <utility>

using zorv::base::Error;
using zorv::base::Result;

class ResultTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyVoidResultIsDone()
    {
        Result<void> done;
        QVERIFY(done.ok());
        std::optional<Error> asOptional = done;
        QVERIFY(!asOptional);

        Result<void> failed(Error("secrets", "The system could not erase a saved secret."));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().code, std::string("secrets"));
        std::optional<Error> back = failed;
        QVERIFY(back);
        QCOMPARE(Result<void>(back).error().message, failed.error().message);
    }

    void movingAnErrorInEmptiesIt()
    {
        Error error("timeout", "The device did not answer in time.");
        Result<QString> result(std::move(error));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().code, std::string("timeout"));
        QVERIFY(error.code.empty());
        QVERIFY(error.message.empty());
    }

    void codesCompareCaseSensitively()
    {
        QVERIFY(Error("timeout", "") != Error("Timeout", ""));
        QVERIFY(Error("timeout", "x") == Error("timeout", "x"));
    }

    void nonAsciiMessagesSurviveTheRoundTrip()
    {
        const QString text = QStringLiteral("Der Gerätename „Büro“ ist zu lang.");
        const Error error(QStringLiteral("invalid"), text);
        QCOMPARE(error.messageText(), text);
        QCOMPARE(error.message, text.toStdString());
    }

    void valueResultsHoldTheirValue()
    {
        Result<QByteArray> result(QByteArray("abc"));
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QByteArray("abc"));
        QByteArray taken = std::move(result).value();
        QCOMPARE(taken, QByteArray("abc"));
    }

    void aValueTakenFromAPassingResultOutlivesIt()
    {
        // Marks `alive` false when the object that still owns the items is destroyed.
        struct Owner {
            explicit Owner(bool* alive) : alive(alive) {}
            Owner(Owner&& other) noexcept : items(std::move(other.items)), alive(std::exchange(other.alive, nullptr)) {}
            ~Owner()
            {
                if (alive)
                    *alive = false;
            }
            QList<int> items{1, 2, 3};
            bool* alive;
        };
        bool alive = true;
        int seen = 0;
        for (int item : Result<Owner>(Owner(&alive)).value().items)
            seen += alive ? item : 100;
        QCOMPARE(seen, 6);
        QVERIFY(!alive);
    }
};

QTEST_GUILESS_MAIN(ResultTest)
#include "tst_result.moc"
