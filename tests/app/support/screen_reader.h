#pragma once

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

// What a screen reader sees of a program's windows over AT-SPI: the named, showing items
// (buttons, fields, cards) and where they lie on the screen, so that a test finds and presses
// them as a person does, whatever the window's size and layout. The program makes its tree
// only when asked for it: start it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
class ScreenReader {
public:
    struct Item {
        QString name;
        QString description;
        QRect place; // on the screen
        bool focused = false;
        bool checked = false;
        bool enabled = false;
        bool editable = false; // a line that takes text (a password's line has no name)
        QString text;          // what such a line holds
    };

    // Reaches the accessibility bus of the session bus; false when no bus answers.
    bool open();
    // The same for the session bus at that address (a program's own), whose accessibility bus
    // is started when it has none yet.
    bool open(const QString& sessionBus);
    QString trouble() const { return problem; }

    // Every showing item of the process's windows that has a name or takes text, in the
    // tree's order.
    QList<Item> items(qint64 pid);
    // The first showing, enabled item whose name matches, once one is there; nothing within
    // the time (the names seen last are in trouble()).
    std::optional<Item> waitFor(qint64 pid, const QRegularExpression& name, int ms = 20000);
    // Whether no showing item's name matches, once it is so within the time.
    bool waitForNone(qint64 pid, const QRegularExpression& name, int ms = 20000);

    // Presses the middle of an item with the pointer, once or twice.
    static void click(const Item& item, int times = 1);

private:
    bool open(const QDBusConnection& session);

    // One object of the tree as it was read, and where its children lie in the tree's list.
    struct Node {
        Node(QString service, QString path, int depth)
            : service(std::move(service)), path(std::move(path)), depth(depth)
        {
        }

        QString service;
        QString path;
        int depth = 0;
        quint64 state = 0;
        QString name;
        QString description;
        QRect place;
        QString text;
        std::vector<std::size_t> children;

        bool showing() const;
        bool editable() const;
    };

    // Reads everything showing below the programs' roots the tree holds.
    void read(std::vector<Node>& tree);
    // The items of the tree from `at` down, in the tree's order.
    static void gather(const std::vector<Node>& tree, std::size_t at, QList<Item>& found);

    std::optional<QDBusConnection> bus;
    QString problem;
};
