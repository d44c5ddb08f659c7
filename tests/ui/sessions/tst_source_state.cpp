#include "ui/sessions/source_state.h"

#include <QTest>

using namespace zorv::ui;
using S = SourceState;
using E = SourceEvent;

Q_DECLARE_METATYPE(zorv::ui::SourceState)
Q_DECLARE_METATYPE(zorv::ui::SourceEvent)

class TestSourceState : public QObject {
    Q_OBJECT

    static constexpr S states[] = {S::idle, S::contacting, S::reviewingCertificate, S::signInAsked, S::signingIn,
        S::signedIn, S::away};

private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<S>("state");
        QTest::addColumn<E>("event");
        QTest::addColumn<S>("next");

        // The steps a server source takes.
        QTest::newRow("idle, connect") << S::idle << E::connect << S::contacting;
        QTest::newRow("contacting, nobody") << S::contacting << E::nobodySignedIn << S::signInAsked;
        QTest::newRow("contacting, already") << S::contacting << E::alreadySignedIn << S::signedIn;
        QTest::newRow("contacting, failed") << S::contacting << E::failed << S::idle;
        QTest::newRow("review, trusted") << S::reviewingCertificate << E::certificateTrusted << S::contacting;
        QTest::newRow("form, sent") << S::signInAsked << E::signInSent << S::signingIn;
        QTest::newRow("signing in, failed") << S::signingIn << E::failed << S::signInAsked;
        QTest::newRow("signing in, refused") << S::signingIn << E::signInRefused << S::signInAsked;
        QTest::newRow("signing in, accepted") << S::signingIn << E::signInAccepted << S::signedIn;
        QTest::newRow("signed in, out") << S::signedIn << E::signedOut << S::signInAsked;
        QTest::newRow("signed in, lost") << S::signedIn << E::contactLost << S::away;
        QTest::newRow("away, out") << S::away << E::signedOut << S::signInAsked;
        QTest::newRow("away, back") << S::away << E::contactBack << S::signedIn;

        // Events that do not fit the state change nothing, so callers can ask first.
        QTest::newRow("signed in, connect") << S::signedIn << E::connect << S::signedIn;
        QTest::newRow("away, lost again") << S::away << E::contactLost << S::away;
        QTest::newRow("signed in, back") << S::signedIn << E::contactBack << S::signedIn;
        QTest::newRow("idle, failed") << S::idle << E::failed << S::idle;
        QTest::newRow("form, accepted") << S::signInAsked << E::signInAccepted << S::signInAsked;
        QTest::newRow("review, connect") << S::reviewingCertificate << E::connect << S::reviewingCertificate;
        QTest::newRow("contacting, signed out") << S::contacting << E::signedOut << S::contacting;

        // stop ends every state; a refused certificate leads to review from all but idle.
        for (S state : states) {
            const QByteArray name = QByteArray::number(unsigned(state));
            QTest::addRow("stop from %s", name.constData()) << state << E::stop << S::idle;
            QTest::addRow("refused from %s", name.constData())
                << state << E::certificateRefused << (state == S::idle ? S::idle : S::reviewingCertificate);
        }

        // A state the table does not know is kept for every event but those two.
        QTest::newRow("unknown, connect") << S(9) << E::connect << S(9);
        QTest::newRow("unknown, back") << S(9) << E::contactBack << S(9);
        QTest::newRow("unknown, stop") << S(9) << E::stop << S::idle;
    }
    void table()
    {
        QFETCH(S, state);
        QFETCH(E, event);
        QFETCH(S, next);
        QCOMPARE(unsigned(nextState(state, event)), unsigned(next));
    }

    // An event the table does not know changes no state.
    void unknownEvent()
    {
        for (S state : states)
            QCOMPARE(nextState(state, E(13)), state);
    }
};

QTEST_GUILESS_MAIN(TestSourceState)
#include "tst_source_state.moc"
