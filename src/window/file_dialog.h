#pragma once
// The save and open dialogs of the window, scriptable by tests: a queued file
// name is returned instead of showing a dialog (an empty name is a cancel).
#include <QString>
#include <QStringList>

class QWidget;

namespace vertulan {

class FileDialog {
public:
    // The chosen file, or the empty text when the dialog was cancelled. The save
    // dialog asks nothing about existing files: the caller does.
    static QString getSaveFileName(QWidget* parent, const QString& filter, const QString& caption = {});
    static QString getOpenFileName(QWidget* parent, const QString& filter, const QString& caption = {});

    // --- for tests ---
    static void setNextFileName(const QString& name);
    // While scripted no dialog is shown; without a queued name it is a cancel.
    static void setScripted(bool scripted);
    // How many dialogs were asked for since the last reset.
    static int requests();
    static void reset();
};

}  // namespace vertulan
