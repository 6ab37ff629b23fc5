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

}  // namespace

QString FileDialog::getSaveFileName(QWidget* parent, const QString& filter, const QString& caption) {
    QString name;
    if (scriptedAnswer(&name)) return name;
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString FileDialog::getOpenFileName(QWidget* parent, const QString& filter, const QString& caption) {
    QString name;
    if (scriptedAnswer(&name)) return name;
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void FileDialog::setNextFileName(const QString& name) { script().names.enqueue(name); }
void FileDialog::setScripted(bool scripted) { script().scripted = scripted; }
int FileDialog::requests() { return script().requests; }
void FileDialog::reset() { script() = Script{}; }

}  // namespace vertulan
