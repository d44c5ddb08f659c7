#pragma once

#include "ui/media/media_view.h"
#include "ui/notices.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace zorv::ui {

// What one wall window's boxes see of machine actions, and what they ask for. It decides
// nothing about machines: the window's MachineActions sets what it shows, and serves the
// request signals its invokables emit. Each box follows one map: a map with its key field
// ("title"; "kind" for the form) opens the box, an empty one closes it. GUI thread only.
class ActionsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)
    Q_PROPERTY(QVariantMap menu READ menu NOTIFY menuChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantMap question READ question NOTIFY questionChanged)
    Q_PROPERTY(QVariantMap run READ run NOTIFY runChanged)
    Q_PROPERTY(zorv::ui::Notices* notices READ notices CONSTANT)
    Q_PROPERTY(QVariantMap form READ form NOTIFY formChanged)
    Q_PROPERTY(QVariantList heldKeys READ heldKeys CONSTANT)
    Q_PROPERTY(QVariantList otherKeys READ otherKeys CONSTANT)
    Q_PROPERTY(zorv::ui::MediaView* media READ media CONSTANT)
public:
    // Gives the clipboard's plain text, or an empty text when it holds none.
    using ClipboardReader = std::function<QString()>;

    explicit ActionsView(QObject* parent = nullptr, int noticeTimePercent = 100);
    ~ActionsView() override;

    bool allowed() const { return allowed_; }
    QVariantMap menu() const { return menu_; }
    bool busy() const { return busy_; }
    QVariantMap question() const { return question_; }
    QVariantMap form() const { return form_; }
    QVariantMap run() const { return run_; }
    Notices* notices() { return &notices_; }
    // The window's virtual media box; what it tells goes to the notices.
    MediaView* media() { return &media_; }
    QVariantList heldKeys() const;
    QVariantList otherKeys() const;

    // Each emits its change signal only when the value differs.
    void setAllowed(bool allowed);
    void setBusy(bool busy);
    void setMenu(const QVariantMap& menu);
    void setQuestion(const QVariantMap& question);
    void setForm(const QVariantMap& form);
    void setRun(const QVariantMap& run);
    void useClipboard(ClipboardReader reader);

    Q_INVOKABLE void open(const QString& machine) { Q_EMIT openAsked(machine); }
    Q_INVOKABLE void close() { Q_EMIT closeAsked(); }
    Q_INVOKABLE void choose(const QString& row) { Q_EMIT chosen(row); }
    Q_INVOKABLE void answer(bool yes) { Q_EMIT answered(yes, -1, false); }
    Q_INVOKABLE void answerWith(bool yes, int paceSeconds, bool ticked) { Q_EMIT answered(yes, paceSeconds, ticked); }
    Q_INVOKABLE void answerNo() { Q_EMIT saidNo(); }
    Q_INVOKABLE void openPicked() { Q_EMIT pickedAsked(); }
    Q_INVOKABLE void stopRun() { Q_EMIT runStopAsked(); }
    Q_INVOKABLE void retryRun() { Q_EMIT runRetryAsked(); }
    Q_INVOKABLE void closeRun() { Q_EMIT runCloseAsked(); }
    Q_INVOKABLE void showPort(const QString& machine, int port) { Q_EMIT portAsked(machine, port); }
    Q_INVOKABLE void openConsole(const QString& machine) { Q_EMIT consoleAsked(machine); }
    Q_INVOKABLE void cardAction(const QString& machine) { Q_EMIT cardActionAsked(machine); }
    Q_INVOKABLE void sendKeys(const QString& keys) { Q_EMIT keysAsked(keys); }
    Q_INVOKABLE void typeText(const QString& text, bool enter) { Q_EMIT textAsked(text, enter); }
    Q_INVOKABLE void openText(const QString& machine) { Q_EMIT textFormAsked(machine); }
    Q_INVOKABLE void closeForm() { Q_EMIT formCloseAsked(); }
    // The key chord as a person reads it.
    Q_INVOKABLE QString read(const QString& keys) const;
    // Puts the clipboard's text into the open text form, or says there why it cannot be typed.
    Q_INVOKABLE void loadClipboard();
    Q_INVOKABLE void tell(const QString& said, bool good);
    Q_INVOKABLE void tellWhenSeen(const QString& said, bool good);

Q_SIGNALS:
    void textFormAsked(QString machine);
    void allowedChanged();
    void menuChanged();
    void busyChanged();
    void questionChanged();
    void formChanged();
    void runChanged();
    void openAsked(QString machine);
    void closeAsked();
    void chosen(QString row);
    void answered(bool yes, int paceSeconds, bool ticked);
    void saidNo();
    void pickedAsked();
    void runStopAsked();
    void runRetryAsked();
    void runCloseAsked();
    void portAsked(QString machine, int port);
    void consoleAsked(QString machine);
    void cardActionAsked(QString machine);
    void keysAsked(QString keys);
    void textAsked(QString text, bool enter);
    void clipboardLoaded(QString text);
    void formCloseAsked();
    void editAsked(QString machine, bool review);

private:
    bool allowed_ = false;
    QVariantMap menu_;
    bool busy_ = false;
    QVariantMap question_;
    QVariantMap form_;
    QVariantMap run_;
    Notices notices_;
    MediaView media_;
    ClipboardReader clipboard;
};

} // namespace zorv::ui
