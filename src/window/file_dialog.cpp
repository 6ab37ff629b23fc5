#include "window/file_dialog.h"

#include <QFileDialog>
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
