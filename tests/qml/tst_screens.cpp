// test-needs: display
// The machine action boxes under Qt Quick Test, over the real actions view and machine actions:
// each QML file under screens/ drives them through `rig`, a wall of machines whose source
// answers when the test says.
#include "support/quick_setup.h"
#include "ui/support/actions_rig.h"

#include <QtQuickTest/quicktest.h>

using namespace zorv;

// The wall and the window's machine actions as the QML tests reach them.
class ScreensRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actions CONSTANT)
public:
    ui::ActionsView* actions() { return &rig.view; }

    // A new wall of these machines ("pc/a", ...), every box closed, no notices.
    Q_INVOKABLE void fresh(const QStringList& keys)
    {
        rig.restart(keys);
    }
    // "<id> <action word>" of every action sent and not answered yet.
    Q_INVOKABLE QStringList acted() const { return rig.pc.kinds(); }
    Q_INVOKABLE QString lastTyped() const { return rig.pc.acted.isEmpty() ? QString() : rig.pc.acted.last().action.typed; }
    Q_INVOKABLE QString lastKeys() const { return rig.pc.acted.isEmpty() ? QString() : rig.pc.acted.last().action.combo; }
    Q_INVOKABLE void answer(bool good)
    {
        if (good)
            rig.pc.answer(core::Done{});
        else
            rig.pc.answer(base::Error(QStringLiteral("busy"), QStringLiteral("The KVM is busy.")));
    }
    Q_INVOKABLE void asksItsServer(const QString& key)
    {
        rig.wall.states[key].asks_its_server = true;
        rig.wall.states[key].asked_about = QStringLiteral("4c4c4544");
    }
    Q_INVOKABLE void pick(const QStringList& keys) { rig.pick(keys); }
    Q_INVOKABLE void clipboardHolds(const QString& text)
    {
        rig.view.useClipboard([text] { return text; });
    }
    Q_INVOKABLE void tell(const QString& kind, const QString& text)
    {
        if (kind == u"working")
            rig.view.notices()->startWorking(text);
        else
            rig.view.notices()->tell(kind == u"ok" ? ui::Notices::Ok : kind == u"error" ? ui::Notices::Error
                                                                                        : ui::Notices::Info,
                                     text);
    }
    Q_INVOKABLE void setQuestion(const QVariantMap& question) { rig.view.setQuestion(question); }

private:
    test::ActionsRig rig;
};

class ScreensSetup : public QuickSetup {
public:
    ScreensSetup() : QuickSetup([] { return std::make_unique<ScreensRig>(); }) {}
};

QUICK_TEST_MAIN_WITH_SETUP(screens, ScreensSetup)

#include "tst_screens.moc"
