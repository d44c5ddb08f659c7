#include "ui/shell/file_door.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QWindow>

namespace zorv::ui {

namespace {

base::Error noBox()
{
    return base::Error(QStringLiteral("box"),
                       QCoreApplication::translate("FileDoor", "The system did not open its box for choosing a file."));
}

base::Result<QString> showFileBox(QFileDialog& box, const QPointer<QWindow>& window, const QStringList& types)
{
    // Qt's own box: the same everywhere, and it leaves the process's current folder alone.
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setNameFilters(types);
    box.selectNameFilter(types.first());
    box.winId();
    if (box.windowHandle() == nullptr)
        return noBox();
    if (window)
        box.windowHandle()->setTransientParent(window);
    if (box.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = box.selectedFiles();
    if (chosen.isEmpty())
        return noBox();
    return chosen.first();
}

// The boxes open in the user's home folder, whatever folder the program was started in.
QString startingFolder()
{
    return QDir::homePath();
}

base::Result<QString> openBox(const QPointer<QWindow>& window, const QStringList& types)
{
    QFileDialog box(nullptr, QString(), startingFolder());
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
    return showFileBox(box, window, types);
}

} // namespace

FileDoor qtFileDoor(QWindow* window)
{
    const QPointer<QWindow> guard(window);
    FileDoor door;
    door.save = [guard](const QString& suggested) -> base::Result<QString> {
        QFileDialog box(nullptr, QString(), startingFolder());
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setFileMode(QFileDialog::AnyFile);
        box.selectFile(suggested);
        const int dot = suggested.lastIndexOf(u'.');
        box.setDefaultSuffix(dot < 0 ? suggested : suggested.mid(dot + 1));
        QString type;
        if (suggested.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
            type = QCoreApplication::translate("FileDoor", "PNG image (*.png)");
        else if (suggested.endsWith(QStringLiteral(".zorv"), Qt::CaseInsensitive))
            type = QCoreApplication::translate("FileDoor", "Zorv file, encrypted (*.zorv)");
        else
            type = QCoreApplication::translate("FileDoor", "Zorv file, plain (*.json)");
        return showFileBox(box, guard, {type});
    };
    door.open = [guard]() {
        return openBox(guard, {QCoreApplication::translate("FileDoor", "Zorv files (*.zorv *.json)"),
                               QCoreApplication::translate("FileDoor", "All files (*)")});
    };
    return door;
}

std::function<base::Result<QString>()> qtImageDoor(QWindow* window)
{
    const QPointer<QWindow> guard(window);
    return [guard]() {
        return openBox(guard, {QCoreApplication::translate("FileDoor", "Disk images (*.iso *.img)"),
                               QCoreApplication::translate("FileDoor", "All files (*)")});
    };
}

} // namespace zorv::ui
