#pragma once
// The shell around the main window: the creation steps that touch the
// platform (resolution, settings file, caption, icon, character table), the
// settings at the first activation and at the close query, printing and the
// information buttons.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "shell/ini_file.h"
#include "shell/print_algorithm.h"

class QWidget;

namespace vertulan {

class DisplayModes;
class MessagePrompts;
class PrintDialogPrompt;

// What the shell needs from the window beyond its named controls.
struct FormHooks {
    QWidget* form = nullptr;
    std::function<void()> refreshSize;         // the size estimate
    std::function<QStringList()> blockLines;   // the block list's rows
    std::function<bool(const QString&)> loadAlgorithm;  // as "Загрузить алгоритм" does
};

class ProgramShell : public QObject {
    Q_OBJECT
public:
    ProgramShell(FormHooks hooks, QString programDirectory, MessagePrompts& messages,
                 PrintDialogPrompt& printDialog, QObject* parent = nullptr);

    // The shell's creation steps, in order: the resolution question (screen
    // below 1280 x 720), opening the settings file, the version in the caption
    // and the application title, the minimum width, group 7 over group 4, the
    // character table picture and the icon (drawn once the window is shown),
    // the buttons of groups 4 and 6.
    void formCreate(DisplayModes& displayModes);

    // An algorithm file to load once the stored settings are applied, as
    // "Загрузить алгоритм" would (the file named on the command line).
    void setStartupAlgorithm(const QString& path) { startupAlgorithm_ = path; }

    QString settingsPath() const;
    bool settingsOpen() const { return settings_.has_value(); }
    const AlgorithmPrinter& printer() const { return printer_; }

public slots:
    // First activation: the stored settings, then the size estimate; the
    // start-up algorithm follows as soon as the window is on the screen.
    void formActivate();
    // Close query (after the window's own question): the settings are stored;
    // a file that cannot be written is reported and the window still closes.
    void formCloseQuery();
    // Close: the settings file is released.
    void formClose();

    void Button_PrintClick();
    void Button_AboutClick();
    void Button_HelpClick();
    void Button_RevisionsClick();

private:
    void drawPictures();
    QString buttonCaption(const char* name) const;
    void connectButton(const char* name, void (ProgramShell::*reaction)());

    FormHooks hooks_;
    QString programDirectory_;
    MessagePrompts& messages_;
    AlgorithmPrinter printer_;
    std::optional<IniFile> settings_;
    QString startupAlgorithm_;
};

}  // namespace vertulan
