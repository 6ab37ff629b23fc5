#include "window/file_dialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>
#include <QQueue>

namespace vertulan {
namespace {

struct Script {
    QQueue<QString> names;
    bool scripted = false;
    int requests = 0;
};

Script& script() {
    static Script s;
    return s;
}

bool scriptedAnswer(QString* name) {
    Script& s = script();
    ++s.requests;
    if (!s.names.isEmpty()) {
        *name = s.names.dequeue();
        return true;
    }
    if (s.scripted) {
        name->clear();
        return true;
    }
    return false;
}

// The size, type and date columns of Qt's own dialog, as wide as their texts
// (the dialog's default widths cut them); the name column keeps its width.
void fitColumns(QTreeView* files) {
    if (!files->model()) return;
    int others = 0;
    for (int column = 1; column < files->model()->columnCount(files->rootIndex()); ++column) {
        files->resizeColumnToContents(column);
        others += files->columnWidth(column);
    }
    // The names take the room the other columns leave.
    files->setColumnWidth(0, std::max(files->columnWidth(0), files->viewport()->width() - others));
}

// A size at which the detail columns and the places beside them read whole,
// within the screen.
void giveRoom(QFileDialog& dialog) {
    QSize size(960, 540);
    if (const QScreen* screen = dialog.screen()) {
        const QSize area = screen->availableGeometry().size();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
    if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // The folder's entries are read in the background: the columns are
        // fitted again once they are in.
        if (auto* model = qobject_cast<QFileSystemModel*>(files->model()))
            QObject::connect(model, &QFileSystemModel::directoryLoaded, files, [files] { fitColumns(files); });
        fitColumns(files);
    }
    auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && splitter && splitter->count() == 2) {
        const int placesWidth = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
        splitter->setSizes({placesWidth, std::max(1, size.width() - placesWidth)});
    }
}

// Qt's own dialog speaks English unless its translations are installed; its
// labels are set here so it reads like the rest of the window. A native dialog
// of the desktop uses the desktop's language and ignores them.
QString runDialog(QWidget* parent, const QString& caption, const QString& filter, bool save) {
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The chosen file need not exist, for opening either: the program's own
    // message tells what is wrong with a name.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QString::fromUtf8("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(save ? "Сохранить" : "Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("Отмена"));
    giveRoom(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

}  // namespace

QString FileDialog::getSaveFileName(QWidget* parent, const QString& filter, const QString& caption) {
    QString name;
    if (scriptedAnswer(&name)) return name;
    return runDialog(parent, caption, filter, true);
}

QString FileDialog::getOpenFileName(QWidget* parent, const QString& filter, const QString& caption) {
    QString name;
    if (scriptedAnswer(&name)) return name;
    return runDialog(parent, caption, filter, false);
}

void FileDialog::setNextFileName(const QString& name) { script().names.enqueue(name); }
void FileDialog::setScripted(bool scripted) { script().scripted = scripted; }
int FileDialog::requests() { return script().requests; }
void FileDialog::reset() { script() = Script{}; }

}  // namespace vertulan
