#include "shell/prompts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace vertulan {

void QtMessagePrompts::show(QWidget* parent, const QString& caption, const QString& text, Icon icon) {
    const QMessageBox::Icon qtIcon = icon == Icon::Error     ? QMessageBox::Critical
                                     : icon == Icon::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtMessagePrompts::ask(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtPrintDialogPrompt::choose(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

namespace {
constexpr char kTitleProperty[] = "vertulanApplicationTitle";
}

void setApplicationTitle(const QString& title) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kTitleProperty, title);
}

QString applicationTitle() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kTitleProperty).toString() : QString();
}

void showErrorBox(MessagePrompts& prompts, QWidget* parent, const QString& text) {
    prompts.show(parent, applicationTitle(), text, Icon::Error);
}

}  // namespace vertulan
