#pragma once
// The fill methods of this program beyond the four of the algorithm format
// ("Фиксированное значение", "Последовательный перебор", "Строка символов",
// "Произвольно чисел/символов", which TForm_Main keeps): the counter
// ("Счётчик"), the signal ("Функция") and the fields computed from other
// blocks ("Контрольная сумма", "Длина").
//
// They share one place in group "2. Метод заполнения": the two rows of the
// string of symbols, which only the text types show (design pixels x 16..614,
// y 253..322 of the group). The place holds one radio button (kChoicePlace)
// and a parameter area beside and below it (row 1: x 222..614 at y 253; row 2:
// x 48..614 at y 292). A type offered one of these methods shows its radio
// button with the method's name and its boxes. A type offered several shows a
// method chooser ("ComboBox_Fill_Method") in the place of the radio button's
// caption and the boxes of the method chosen; the radio button then means
// "fill with the method in the chooser". Each method keeps a radio button and
// boxes of its own (their object names are their Settings.ini keys), so a
// stored or loaded method puts itself into the chooser.
//
// Adding a method ("Функция", say) to the window:
//  1. core/catalogue.h: a FillMethod after Counter, its caption (methodCaption),
//     and its methodBit in the rows of the types it is offered to.
//  2. extraMethods() in extra_methods.cpp: one ExtraMethod: the FillMethod, the
//     radio button's object name and caption, its boxes in record order (label
//     and box: object names, texts, places in the parameter area, BoxCheck,
//     record form) and, where needed, `refuse` (the check of "Обработать
//     блок") and `estimate` (the bytes one run of the block writes). A method
//     whose first value is one of a few names has a `choice` (a combo box
//     before the boxes), and one may draw a `picture` of what it writes.
// Nothing else in the window changes: TForm_Main asks this unit for the
// record and its loading, the estimate, the refusal, the live checks, the Tab
// order and what is shown for a type; the shell stores extraStoredControls()
// after the keys of the four methods.
#include <QObject>
#include <array>
#include <string_view>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/number_text.h"
#include "window/stored_controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QRectF;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace vertulan {

// A place in group 2 in design pixels (see controls.h).
struct DesignPlace {
    int x, y, width, height;
};

// Where the radio button of these methods stands; a method chooser shown
// takes the place of its caption.
inline constexpr DesignPlace kChoicePlace{16, 256, 200, 26};

// How a box's text is checked while it is typed: a text that fails is replaced
// by the box's last valid one, as in the boxes of the four methods.
enum class BoxCheck : std::uint8_t {
    TypeRange,  // a number within the checked type's limits (the iteration's begin)
    AnyNumber,  // any number the program reads (the iteration's step)
    Count,      // a count from 1, its decimal separators removed (the string's "записать ... раз")
    // The type's limits, or any whole number of 64 bits (-2^63 .. 2^64 - 1)
    // while an optional box of the method holds a value (a carrying
    // counter's start).
    TypeRangeOrWide,
    // Empty, or a whole number from 0 to 2^64 - 1 (a counter's MOD and DIV).
    OptionalWhole,
    NonNegative,  // a number from 0 (the signal's noise)
    // Taken as typed, not as numbers (their record holds the text):
    BlockNumber,  // a block number: digits (up to 2147483647), or the mark of a deleted block
    Whole,        // a whole number of 64 bits, with its sign
    Algorithm,    // a checksum's name, chosen from the algorithms of the type's width (a box
                  // kept hidden, which the chooser "ComboBox_<its name>" shows and sets)
};

// One value of a method: a label and an edit box.
struct MethodBox {
    const char* labelName;
    const char* label;
    DesignPlace labelPlace;
    const char* editName;  // object name; its Settings.ini key
    // The design text, the text after a type is chosen, the first last valid
    // text, and the untouched state the settings file leaves out.
    const char* text;
    DesignPlace editPlace;
    BoxCheck check;
    // The record holds the number with "." as the decimal point whichever sign
    // was typed: the run reads a "," in a record as the end of the number.
    bool pointInRecord;
    const char* toolTip = nullptr;  // said over the label and the box, where the label is short
    // A record may leave the value out (the last ones only): the box then
    // shows its design text, which is what the run takes.
    bool optional = false;
    // Null: the box has its value in the record (or leaves it out as
    // `optional` says). Otherwise (a counter's MOD and DIV) the box may be
    // empty: then it gives no value when every box after it is empty too (so
    // a record without them is written as before they existed), and this
    // text when a later box holds one; a record without the value leaves the
    // box empty. Its number then reads as NaN (see MethodNumber).
    const char* whenEmpty = nullptr;
};

// A method's first value when it is one of a few names (the signal's shape):
// a combo box before the boxes, its name its Settings.ini key, its first item
// its untouched state.
struct MethodChoice {
    const char* name;
    std::vector<const char*> items;  // as the record writes them
    DesignPlace place;
    const char* toolTip = nullptr;
};

// The number in box `box` of a method (0 = its first), read as the window reads
// a number (an unreadable one is reported); NaN for an empty optional box.
using MethodNumber = std::function<Extended(std::size_t box)>;

// What a method's picture shows: its choice (an index of its items, or -1)
// and the numbers of its boxes (an unreadable one as 0, nothing reported).
struct PictureValues {
    int choice = -1;
    std::vector<Extended> numbers;
};

struct ExtraMethod {
    FillMethod method;      // its caption in records; offered to the types whose row holds its methodBit
    const char* radioName;  // object name; its Settings.ini key
    const char* caption;    // the radio button's text and the chooser's item
    std::vector<MethodBox> boxes;  // in the order of the record's values (after the choice)
    // What "Обработать блок" refuses the values with, or null; the checked type given.
    const char* (*refuse)(const TypeEntry& type, const MethodNumber& number) = nullptr;
    // The bytes one run of the block writes, the type's width given; null: one
    // value of the type. A method with an estimate of its own estimates again
    // whenever a box changes.
    double (*estimate)(int width, const MethodNumber& number) = nullptr;
    std::optional<MethodChoice> choice;  // the record's first value, when it is one of a few names
    // Draws what the method writes into `area` (its own widget's rectangle),
    // drawn again whenever the choice or a box changes; null: no picture.
    void (*picture)(QPainter& painter, const QRectF& area, const PictureValues& values) = nullptr;
    DesignPlace picturePlace{0, 0, 0, 0};
    const char* pictureName = nullptr;  // object name of the picture's widget
    // Like `refuse`, from the boxes' texts (1251), for boxes taken as typed.
    const char* (*refuseTexts)(const TypeEntry& type, const std::vector<std::string>& texts) = nullptr;
    // The radio button's text and the chooser's item where `caption` is too
    // long for them (the caption stays their accessible name and tool tip).
    const char* shortCaption = nullptr;
    const char* shown() const { return shortCaption ? shortCaption : caption; }
};

// The methods, in the order they are made, stored and visited by Tab.
const std::vector<ExtraMethod>& extraMethods();

// The Settings.ini keys of extraMethods() with their untouched states, in the
// order the controls are made: each method's radio button ("0"), then its
// boxes; then the block's byte order box ("0"); then the bit field's width
// box and its type choice (kBitFieldControls).
const std::vector<LaterControl>& extraStoredControls();

// The bit field's controls in group 1, stored last but applied before every
// other stored state: a type choice whose reaction resets the fill panel, so
// the stored method and boxes come after it. The width comes first, so the
// choice's reaction takes its limits.
inline constexpr std::array<std::string_view, 2> kBitFieldControls{"Edit_Bits_Width", "RadioButton_Bits"};
inline constexpr const char* kBitsWidthUntouched = "8";

// The block's own byte order, which is no fill method: one check box
// ("CheckBox_Byte_Order") in group 2 on the row of the iteration's radio
// button, right of it (design x 420..614, y 86), for the number types of more
// than one byte. Three states, which a click goes through in this order:
// unchecked, the file's order (the type code as it always was); checked,
// " BE"; partly checked, " LE". Its caption says the state. In Settings.ini
// its key holds 0, 1 (BE) or 2 (LE).
inline constexpr DesignPlace kByteOrderPlace{420, 86, 194, 26};
QCheckBox* makeByteOrderBox(QWidget* fills);
ByteOrder byteOrderOf(const QCheckBox& box);
void setByteOrder(QCheckBox& box, ByteOrder order);

// The run reads a record's numbers with "." as the decimal point, so a value
// typed as "0,001" would be read as 0: a block's numbers are written with "."
// whichever sign was typed. A text without "," is written as typed.
std::string recordNumber(const std::string& text);

// What the fill panel of the window offers these methods' boxes: the checked
// type, the live check of an edit box, the reading of its number, the estimate.
class FillPanelHost {
public:
    virtual int checkedTypeIndex() const = 0;  // catalogue row, -1 for none
    // The checked type's entry: a catalogue row, or the bit field of the
    // width in its box (whose `width` then counts bits); null for none. By
    // default the row of checkedTypeIndex().
    virtual const TypeEntry* checkedType() const {
        const int i = checkedTypeIndex();
        return i >= 0 ? &kTypes[size_t(i)] : nullptr;
    }
    virtual Extended typeLimit(bool maximum) const = 0;
    virtual void vEdit_Check(QLineEdit* edit, Extended minimum, Extended maximum) = 0;
    virtual void deleteSeparators(QLineEdit* edit) = 0;
    virtual Extended toFloat(const QLineEdit* edit) = 0;
    virtual std::int64_t i64Get_Size() = 0;

protected:
    ~FillPanelHost() = default;
};

// The controls of the methods in group 2, made hidden; TForm_Main shows them
// for the checked type and delegates to them what concerns these methods.
class ExtraMethods : public QObject {
public:
    ExtraMethods(FillPanelHost& host, QWidget* fills, const std::vector<ExtraMethod>& methods = extraMethods());

    // The live checks of the boxes and the chooser's reactions.
    void connectReactions();

    // The methods' radio buttons, in the order of the methods.
    const std::vector<QRadioButton*>& choices() const { return radios_; }
    // The radio button of `method`, or null when it is none of these methods.
    QRadioButton* choice(FillMethod method) const;
    // Every edit box of the methods.
    std::vector<QLineEdit*> edits() const;
    // The controls in the order Tab visits them.
    std::vector<QWidget*> tabOrder() const;
    // Whether a box loses its decimal separators after its check.
    bool stripsSeparators(const QLineEdit* edit) const;
    // Whether a box takes its record piece as it stands (not as a number).
    bool keepsText(const QLineEdit* edit) const;

    // Shows the methods offered to `type` (null: none), hides the others.
    void showFor(const TypeEntry* type);
    // The same for catalogue row `typeIndex` (-1: none).
    void showFor(int typeIndex) { showFor(typeIndex >= 0 ? &kTypes[size_t(typeIndex)] : nullptr); }
    // The boxes' texts after a type is chosen.
    void resetBoxes();

    // The record of the checked method (";;;Счётчик;;;0;;;1"), or nothing
    // when none of these is checked.
    std::optional<std::string> record() const;
    // With one of these methods checked, puts value i of the record into its
    // box i (put(box, i + 1)) and gives true; false when none is checked. A
    // method with a choice takes the record's first value for it (choose(box, 1))
    // and the next ones for its boxes.
    // `pieces` is how many the record has (the method's included): optional
    // boxes beyond them show their design text.
    bool load(const std::function<void(QLineEdit*, std::size_t piece)>& put,
              const std::function<void(QComboBox*, std::size_t piece)>& choose = {},
              std::size_t pieces = std::size_t(-1)) const;
    // The estimate of the checked method, or nothing when none is checked.
    std::optional<double> estimate(int width) const;
    // What "Обработать блок" refuses the checked method's values with, or null.
    const char* refusal() const;

    // The method in the place when the chooser is shown; -1 for none.
    int shownMethod() const { return shown_; }

private:
    struct Made {
        std::vector<QLabel*> labels;
        std::vector<QLineEdit*> edits;
        QComboBox* choice = nullptr;  // the method's choice, if it has one
        QWidget* picture = nullptr;   // its picture, if it has one
        std::vector<QComboBox*> choosers;  // per box: the algorithm chooser of an Algorithm box, else null
    };
    PictureValues pictureValues(int method) const;
    friend class MethodPicture;
    const MethodBox* boxOf(const QLineEdit* edit) const;
    // The text box `box` of method `method` gives its record.
    QString boxText(size_t method, size_t box) const;
    // The algorithms of the checked type's width in the chooser, the box's one shown.
    void fillAlgorithms(QComboBox* chooser, QLineEdit* edit) const;
    int checked() const;
    MethodNumber numbers(int method) const;
    void setMethodVisible(int method, bool visible);
    void showInChooser(int method);
    void checkBox(const ExtraMethod& method, const MethodBox& box, QLineEdit* edit);

    FillPanelHost& host_;
    std::vector<ExtraMethod> methods_;
    std::vector<QRadioButton*> radios_;
    std::vector<Made> made_;
    QComboBox* chooser_ = nullptr;  // made when there is more than one method
    std::vector<int> offered_;      // the methods offered to the checked type
    int shown_ = -1;                // the method the chooser shows
};

}  // namespace vertulan
