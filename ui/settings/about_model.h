#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>

namespace zorv::ui {

// What the program is and what it runs on: its version, licence and source, and one row per
// library this build links, each with the version loaded now, its licence and where its
// source is offered. It also opens the diagnostics folder on request. One object; GUI thread.
// The library rows come with readLibraries, not with the object: asking GStreamer its
// version starts GStreamer, which reads its plugin registry (and scans every plugin in a new
// profile), so it is asked once the first window is drawn, or when a list of them first shows
// before (the About box, or the settings' About section in any window), never while the program
// starts.
class AboutModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString licence READ licence CONSTANT)
    Q_PROPERTY(QString licenceTold READ licenceTold CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(bool diagnosticsAvailable READ diagnosticsAvailable NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString diagnosticsProblem READ diagnosticsProblem NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString diagnosticsNote READ diagnosticsNote NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString libraryCaches READ libraryCaches NOTIFY diagnosticsChanged)

public:
    struct Credit {
        QString name;
        QString version;
        QString licence; // an SPDX identifier, or the library's own licence text
        QString source;
    };
    enum Role { NameRole = Qt::UserRole + 1, VersionRole, LicenceRole, SourceRole };

    explicit AboutModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString version() const;
    QString licence() const;
    // The program's licence as the About blocks say it: a licence of the program's own is named
    // in words, not by its bare identifier.
    QString licenceTold() const;
    QString source() const;
    bool diagnosticsAvailable() const { return bool(opener); }
    QString diagnosticsProblem() const { return diagnosticsProblem_; }
    // What Local reports says when the reports are not kept as usual; empty when they are.
    QString diagnosticsNote() const { return note; }
    // Where the libraries keep their caches this run, when not in the user's cache folder as
    // usual; empty when they are.
    QString libraryCaches() const { return librariesSaid; }
    const QList<Credit>& credits() const { return rows; }

    // Reads the libraries' rows, once; the rows are announced as inserted. The start asks after
    // its first frame, a list of them as it first shows.
    Q_INVOKABLE void readLibraries();

    // The function that opens the diagnostics folder (which is held) and answers whether it did.
    void serveDiagnostics(std::function<bool()> open);
    Q_INVOKABLE void openDiagnostics();
    // The diagnostics folder was refused (why: the judgement's words): nothing is kept there and
    // it is not opened.
    void diagnosticsRefused(const QString& folder, const QString& why);
    // The folder is kept, but the video diagnostics journal at that path could not be opened.
    void journalNotOpened(const QString& path);
    // The start kept the libraries' caches away from the user's cache folder: these words (the
    // log's) say where each library keeps them.
    void librariesKeepTheirCaches(const QString& said);

    // Qt's source archive of a version: major, minor and the whole version in the pattern.
    static QString qtSource(const QString& version);

Q_SIGNALS:
    void diagnosticsChanged();

private:
    QList<Credit> rows;
    std::function<bool()> opener;
    QString diagnosticsProblem_;
    QString note;
    QString librariesSaid;
};

} // namespace zorv::ui
