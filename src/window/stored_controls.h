#pragma once
// The controls whose state the program keeps between runs, in the window's
// creation order. States are applied in this order, so a stored data type (whose
// reaction resets the fill panel) comes before the stored fill method and texts,
// and the position field comes last. The first 32 are the type group's controls.
#include <array>
#include <span>
#include <string_view>

namespace vertulan {

inline constexpr std::array<std::string_view, 56> kStoredControls{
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

// A control of this program's own fill methods (extraStoredControls() in
// extra_methods.h lists them), with the state a user who never touched it sees
// ("0" for an unchecked choice). They are stored after all the others, and
// only once their state differs from that or the settings file already holds
// them, so the settings of a user who never uses these methods stay as they were.
struct LaterControl {
    std::string_view name;
    std::string_view untouched;
};

// The type group: the 31 type choices with the cycle count box after "Unsigned __Int64".
inline constexpr std::span<const std::string_view, 32> kTypeCreationOrder{kStoredControls.data(), 32};

}  // namespace vertulan
