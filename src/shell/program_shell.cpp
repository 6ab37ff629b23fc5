/*
 * Carries the main window through its life: formCreate prepares it, formActivate applies the
 * stored settings, formCloseQuery writes them back and formClose drops the settings object. That
 * object, settings_, exists only between formCreate and formClose, and the steps that use it do
 * nothing to the settings outside that span. Work on the pictures and the start-up algorithm is
 * put off with zero timers until the event loop runs. Failures end in an error box and do not stop
 * the window.
 */
#include "shell/program_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "shell/display_mode.h"
#include "shell/info_texts.h"
#include "shell/pictures.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/version.h"

namespace vertulan {

// The shell owns neither the form nor `messages`: it keeps a plain pointer and a reference, so
// both must outlive its use of them. The form pointer must be set, as it is used without a check,
// while the function hooks may be empty.
ProgramShell::ProgramShell(FormHooks hooks, QString programDirectory, MessagePrompts& messages,
                           PrintDialogPrompt& printDialog, QObject* parent)
    : QObject(parent),
      hooks_(std::move(hooks)),
      programDirectory_(std::move(programDirectory)),
      messages_(messages),
      printer_(printDialog) {}

QString ProgramShell::settingsPath() const { return settingsFilePath(programDirectory_); }

void ProgramShell::formCreate(DisplayModes& displayModes) {
    QWidget* form = hooks_.form;

    // 1280 x 720 pixels of the window: more device pixels where Qt scales the
    // window (QT_SCALE_FACTOR, a dense screen).
    const double scale = displayModes.windowScale();
    const QSize minimum = minimumResolution(scale);
    // The question is asked only on a screen that is too small, and the mode changes only on Yes.
    if (belowMinimumResolution(displayModes.currentSize(), scale) &&
        messages_.ask(nullptr, QStringLiteral("Ошибка!"),
                      QStringLiteral("Программе требуется разрешение не менее %1x%2. "
                                     "Попытаться изменить разрешение на %1x%2?")
                          .arg(minimum.width())
                          .arg(minimum.height())))
        vSet_Resolution(displayModes, minimum.width(), minimum.height());

    settings_.emplace(settingsPath());  // read at the first activation

    // The version is appended to whatever the title holds, so a second call would append it again.
    // The application title is copied afterwards and so carries the version too.
    form->setWindowTitle(form->windowTitle() + asGet_Version_Part(0));
    setApplicationTitle(form->windowTitle());

    if (form->width() < 1280) {
        // A window of fixed width has equal limits, and resize() cannot pass them: one fixed at
        // 1000 would stay at 1000. setFixedWidth moves both limits.
        if (form->minimumWidth() == form->maximumWidth())
            form->setFixedWidth(1280);
        else
            form->resize(1280, form->height());
    }

    auto* blocks = form->findChild<QWidget*>(QStringLiteral("GroupBox_Blocks"));
    auto* ascii = form->findChild<QWidget*>(QStringLiteral("GroupBox_ASCII"));
    // Geometry is relative to the parent, so it can be copied only between siblings.
    if (blocks && ascii && blocks->parentWidget() == ascii->parentWidget())
        ascii->setGeometry(blocks->geometry());
    // The two pictures take longer to draw than the rest of the window takes to
    // build; they are drawn as soon as the window is on the screen.
    QTimer::singleShot(0, this, &ProgramShell::drawPictures);

    connectButton("Button_Print", &ProgramShell::Button_PrintClick);
    connectButton("Button_About", &ProgramShell::Button_AboutClick);
    connectButton("Button_Help", &ProgramShell::Button_HelpClick);
    connectButton("Button_Revisions", &ProgramShell::Button_RevisionsClick);
}

// The timer is bound to this object, so a shell destroyed first is not called.
void ProgramShell::drawPictures() {
    QWidget* form = hooks_.form;
    if (auto* picture = form->findChild<QLabel*>(QStringLiteral("Image_ASCII"))) {
        picture->setScaledContents(true);
        picture->setPixmap(QPixmap::fromImage(characterTableImage()));
    }
    const QIcon icon(QPixmap::fromImage(greetingIcon()));
    QApplication::setWindowIcon(icon);
    form->setWindowIcon(icon);
}

// A button the form lacks is skipped. UniqueConnection keeps a repeated call from making one click
// run the reaction twice.
void ProgramShell::connectButton(const char* name, void (ProgramShell::*reaction)()) {
    if (auto* button = hooks_.form->findChild<QAbstractButton*>(QString::fromLatin1(name)))
        connect(button, &QAbstractButton::clicked, this, reaction, Qt::UniqueConnection);
}

// A failed read does not end the activation: vSettings still applies what `settings_` holds, and
// the size estimate and the start-up algorithm follow. Nothing here remembers an earlier run, so a
// second call would put the stored states over the user's changes.
void ProgramShell::formActivate() {
    if (settings_) {
        QString error;
        QStringList overlong;
        if (!vSettings(hooks_.form, *settings_, true, &error, &overlong))
            showErrorBox(messages_, hooks_.form,
                         QStringLiteral("Не удалось прочитать файл настроек \"%1\".\n%2")
                             .arg(QDir::toNativeSeparators(settings_->path()), error));
        if (!overlong.isEmpty())
            showErrorBox(messages_, hooks_.form,
                         QStringLiteral("В файле настроек \"%1\" слишком длинные тексты (больше %2 символов): %3. "
                                        "Эти поля оставлены как есть, остальные настройки применены.")
                             .arg(QDir::toNativeSeparators(settings_->path()))
                             .arg(kMaxStoredText)
                             .arg(overlong.join(QStringLiteral(", "))));
    }
    if (hooks_.refreshSize)
        hooks_.refreshSize();
    // The path is emptied as the load takes it, so a later activation does not load it again.
    if (!startupAlgorithm_.isEmpty() && hooks_.loadAlgorithm)
        QTimer::singleShot(0, this, [this] { hooks_.loadAlgorithm(std::exchange(startupAlgorithm_, QString())); });
}

void ProgramShell::formCloseQuery() {
    if (!settings_)
        return;
    QString error;
    if (!vSettings(hooks_.form, *settings_, false, &error))
        showErrorBox(messages_, hooks_.form,
                     QStringLiteral("Не удалось записать настройки в файл \"%1\".\n%2")
                         .arg(QDir::toNativeSeparators(settings_->path()), error));
}

// Nothing is written here, so formCloseQuery has to run first; after the reset it returns at once.
void ProgramShell::formClose() { settings_.reset(); }

QString ProgramShell::buttonCaption(const char* name) const {
    const auto* button = hooks_.form->findChild<QAbstractButton*>(QString::fromLatin1(name));
    return button ? button->text() : QString();
}

// Without a blockLines hook an empty list goes to the printer. Only the Failed outcome opens a
// box.
void ProgramShell::Button_PrintClick() {
    const QStringList lines = hooks_.blockLines ? hooks_.blockLines() : QStringList();
    QString error;
    if (printer_.print(lines, hooks_.form, &error) == AlgorithmPrinter::Outcome::Failed)
        showErrorBox(messages_, hooks_.form, error);
}

void ProgramShell::Button_AboutClick() {
    messages_.show(hooks_.form, buttonCaption("Button_About"), aboutText(), Icon::Information);
}

void ProgramShell::Button_HelpClick() {
    messages_.show(hooks_.form, buttonCaption("Button_Help"), helpText(), Icon::Information);
}

void ProgramShell::Button_RevisionsClick() {
    messages_.show(hooks_.form, buttonCaption("Button_Revisions"), dataTypesText(), Icon::Warning);
}

}  // namespace vertulan
