#pragma once
// The window's stored choices and input texts: which controls, in which order,
// under which section of "Settings.ini".
#include <QString>
#include <QStringView>
#include <array>
#include <string_view>

class QWidget;

namespace vertulan {

class IniFile;

// The controls with a stored state, in the window's creation order. States are
// applied in this order, so a stored data type (whose reaction resets the fill
// panel) comes before the stored fill method and texts, and the position field
// comes last.
inline constexpr std::array<std::string_view, 56> kSettingsOrder{
    "RadioButton_Unsigned_Int", "RadioButton_Short_Signed_Int", "RadioButton_Signed_Int",
    "RadioButton_Float", "RadioButton_Double", "RadioButton_Unsigned_Char", "RadioButton_Signed_Char",
    "RadioButton_String", "RadioButton_AnsiString", "RadioButton_Signed_Int64", "RadioButton_NULL",
    "RadioButton_Short_Unsigned_Int", "RadioButton_Long_Signed_Int", "RadioButton_Long_Unsigned_Int",
    "RadioButton_Long_Double", "RadioButton_Cycle_Begin", "RadioButton_Unsigned_Int64", "Edit_Cycle",
    "RadioButton_Cycle_End", "RadioButton_Long_Long_Unsigned_Int", "RadioButton_Long_Long_Signed_Int",
    "RadioButton_Signed_Long", "RadioButton_Signed_Long_Long", "RadioButton_Float_Long",
    "RadioButton_Float_Long_Long", "RadioButton_DWORD", "RadioButton_WORD", "RadioButton_BYTE",
    "RadioButton_Single", "RadioButton_Bool", "RadioButton_Unsigned_Long", "RadioButton_Unsigned_Long_Long",
    "RadioButton_Number", "Edit_Number", "RadioButton_Iteration", "Edit_Iteration_Begin",
    "Edit_Iteration_End", "Edit_Iteration_Step", "RadioButton_Random", "RadioButton_Symbols", "Edit_Symbols",
    "Edit_Symbols_Count", "Edit_Random", "RadioButton_Add_Begin", "RadioButton_Delete", "RadioButton_Edit",
    "RadioButton_Add_End", "RadioButton_Add", "CheckBox_CRC32_Begin", "CheckBox_CRC32_End", "Edit_Name",
    "Edit_Extension", "CheckBox_Rewrite", "CheckBox_NULL", "CheckBox_String_Number", "Edit_Position",
};

// The section that holds a control's state, chosen by the prefix of its name;
// empty for a control that has no stored state.
QString settingsSection(QStringView objectName);

// program directory + "/Settings.ini"
QString settingsFilePath(const QString& programDirectory);

// Applies the states stored in `ini` to the controls of `form`, control by
// control in the order above, as the user would set them, so every change runs
// the control's own reaction. A radio button is checked for a stored integer
// other than 0 and unchecked otherwise (a missing key or a text that is no
// integer counts as 0); an edit box keeps its text when its key is missing; a
// check box keeps its state when its key is missing or holds no integer.
void applySettings(QWidget* form, const IniFile& ini);

// Records the states of the controls of `form` in `ini` in the same order:
// "1" or "0" for radio buttons and check boxes, the text for edit boxes.
void storeSettings(const QWidget* form, IniFile& ini);

// load true: reads the file of `ini` and applies it; load false: stores the
// states into the file (keeping whatever else it holds). False and `error`
// when the file cannot be read or written.
bool vSettings(QWidget* form, IniFile& ini, bool load, QString* error = nullptr);

}  // namespace vertulan
