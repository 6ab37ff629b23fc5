#pragma once
// The window's stored choices and input texts: which controls, in which order,
// under which section of "Settings.ini".
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <string_view>

#include "window/stored_controls.h"
#include "window/text_bridge.h"

class QWidget;

namespace vertulan {

class IniFile;

// The controls with a stored state, in the window's creation order.
inline constexpr const auto& kSettingsOrder = kStoredControls;

// The longest text an edit box takes from the settings file, in characters:
// the longest a box takes from the keyboard, and little enough that the boxes
// fill at once. A longer stored text is left out; a longer text in a box (a
// symbol string of an algorithm) is not stored.
inline constexpr qsizetype kMaxStoredText = kMaxBoxText;

// The section that holds a control's state, chosen by the prefix of its name;
// empty for a control that has no stored state.
QString settingsSection(QStringView objectName);

// program directory + "/Settings.ini"
QString settingsFilePath(const QString& programDirectory);

// Applies the states stored in `ini` to the controls of `form`, control by
// control in the order above, as the user would set them, so every change runs
// the control's own reaction. A radio button is checked for a stored integer
// other than 0 and unchecked otherwise (a missing key or a text that is no
// integer counts as 0); an edit box keeps its text when its key is missing or
// its text is longer than kMaxStoredText (its name then goes to `overlong`); a
// check box keeps its state when its key is missing or holds no integer.
void applySettings(QWidget* form, const IniFile& ini, QStringList* overlong = nullptr);

// Records the states of the controls of `form` in `ini` in the same order:
// "1" or "0" for radio buttons and check boxes, the text for edit boxes. A
// text longer than kMaxStoredText takes its key out of the file: the next
// start leaves that box as it is.
void storeSettings(const QWidget* form, IniFile& ini);

// load true: reads the file of `ini` and applies it; load false: stores the
// states into the file (keeping whatever else it holds). False and `error`
// when the file cannot be read or written.
bool vSettings(QWidget* form, IniFile& ini, bool load, QString* error = nullptr, QStringList* overlong = nullptr);

}  // namespace vertulan
