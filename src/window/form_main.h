#pragma once
// The main window: the type, fill and processing panels that describe one
// block, the block list, the output file panel and the information buttons.
// It owns the session: the block table, the decimal separator and the run.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/block_table.h"
#include "core/number_text.h"
#include "generator/run_host.h"
#include "window/extra_methods.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScreen;
class QScrollArea;
class QTableView;

namespace vertulan {

class BlockListModel;
class ClickablePicture;
class GenerationRun;

// The fill methods beyond the four of the algorithm format are a unit of their
// own (extra_methods.h); the window serves their boxes as FillPanelHost.
class TForm_Main : public QWidget, public RunHost, private FillPanelHost {
    Q_OBJECT
public:
    explicit TForm_Main(QWidget* parent = nullptr);
    ~TForm_Main() override;

    // --- hooks of the shell ---
    // The folder the output files go to: the program's folder, or the user's
    // folder when the program's cannot be written (`usersFolder`: the window's
    // messages then name it).
    void setProgramDirectory(const QString& directory, bool usersFolder = false);
    QString programDirectory() const { return programDirectory_; }
    // The block list's row texts, top to bottom (one empty row for an empty table).
    QStringList blockLines() const;
    // Checks or unchecks a radio button; unchecking the checked button of an
    // exclusive group leaves none of the group checked. Equal states run nothing.
    static void setRadioChecked(QRadioButton* button, bool checked);

    // --- the block between the panels and its record ---
    std::string asGet_Type() const;
    std::string asGet_Data() const;
    void vSet_Type(const std::string& code);
    void vSet_Data(const std::string& record);

    // --- fill panel, live checks, size estimate ---
    void vNumber_Or_String(int group);
    void vEdit_Check(QLineEdit* edit, Extended minimum, Extended maximum) override;
    std::int64_t i64Get_Size() override;

    // --- block table and list ---
    void vForm_Refresh(int row);
    void vStringGrid_Clear();
    void vStringGrid_Blocks(bool enter);
    void vData_Clear();
    void vData_Add(int position);
    void vData_Edit(int position);
    void vData_Delete(int position);
    const BlockTable& blocks() const { return asBlocks_; }
    int currentRow() const { return currentRow_; }
    int rowCount() const;

    // --- commands ---
    void Button_BlockClick();
    void Button_SaveClick();
    void Button_LoadClick();
    // Loads an algorithm file as "Загрузить алгоритм" does once its dialog
    // has chosen `name`; false (reported, table unchanged) when it cannot be read.
    bool loadAlgorithm(const QString& name);
    // A .vrl file dropped on the window: the question about unsaved changes,
    // then the load. Changes a save did not keep are not given up.
    void openDropped(const QString& path);
    // A drop on the window or one of its boxes: a .vrl file is taken.
    void dropAlgorithm(QDropEvent* event);
    void Button_ClearClick();
    void Button_UpClick();
    void Button_DownClick();
    void Button_CreateClick();
    void Button_CancelClick();
    void vBlock_Interface(bool lock);
    bool runInProgress() const { return run_ != nullptr; }

    // The window on its screen: its design size where that fits the screen's
    // available area with the window's frame; on a smaller screen (after Qt's
    // scaling) the controls stand in a scroll area, at their design places
    // inside it, and the window is as large as the screen allows. Run when the
    // window is shown and when its screen or the screen's free area changes.
    void fitToScreen();
    // The scroll area the controls stand in on a small screen, or nothing.
    QScrollArea* scrollArea() const { return scroller_; }

    // The decimal separator of number texts ("," or "."); the system's by default.
    void setDecimalSeparator(char separator) { separator_ = separator; }
    char decimalSeparator() const { return separator_; }

    // --- RunHost ---
    void showMessage(const Message& message) override;
    void setBlockProgress(int percent) override;
    void setFileProgress(int percent) override;
    void processPending() override;
    void lockInterface(bool locked) override;

signals:
    // Once, when the window is first shown.
    void firstActivated();
    // At every close, after the question about unsaved changes.
    void closeQueried();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool offerSave();
    void buildTypes();
    void buildFills();
    void buildBits();
    // The fill choices: the four methods' radio buttons, then the other methods'.
    std::vector<QRadioButton*> fillChoices() const;
    QRadioButton* fillChoice(FillMethod method) const;
    void buildActions();
    void buildFile();
    void buildBlocks();
    void buildOthers();
    void buildAscii();
    void connectReactions();
    void setVisualTabOrder();

    int checkedTypeIndex() const override;
    const TypeEntry* checkedType() const override;
    Extended typeLimit(bool maximum) const override;
    // The bit field "Биты N": whether it is the checked type, and its N (the
    // width box's number, 0 when it holds none).
    bool bitsChecked() const;
    int bitsWidth() const;
    void deleteSeparators(QLineEdit* edit) override;
    bool stripsSeparators(const QLineEdit* edit) const;
    // A record's number as its box shows it: the record's text where the box
    // reads it as the run does, else the number the run reads.
    std::string shownNumber(const std::string& piece) const;
    Extended toFloat(const QLineEdit* edit) override;

    void onTypeChosen(int typeIndex);
    void onActionChosen(QRadioButton* action);
    void Edit_PositionChange();
    void Button_MinusClick();
    void Button_PlusClick();
    void setGridRow(int row);
    void StringGrid_BlocksSelectCell(int row);
    void StringGrid_BlocksClick();
    void onViewRowChanged(int row);
    void setListColour(bool white);
    void markModified();
    void setAlgorithmFile(const QString& path);
    void showBlocksCaption();
    int positionValue() const;
    bool saveTo(const QString& path);
    void hideAscii();

    BlockTable asBlocks_;
    ExtraMethods* extras_ = nullptr;  // a child of the fill group
    char separator_ = ',';
    QString programDirectory_;
    bool usersOutputFolder_ = false;
    GenerationRun* run_ = nullptr;
    bool closeAfterRun_ = false;
    bool activated_ = false;
    bool activationPending_ = false;
    void activate();
    bool modified_ = false;  // the "*" of the blocks group's caption
    bool centred_ = false;
    QScrollArea* scroller_ = nullptr;
    QWidget* content_ = nullptr;  // the controls' parent inside the scroll area
    QScreen* watchedScreen_ = nullptr;
    QMetaObject::Connection screenArea_;
    void moveControls(QWidget* from, QWidget* to);
    void keepOnScreen(bool centre);
    int currentRow_ = 0;
    bool syncingView_ = false;
    // A record with missing values is reported once a command is over, and only
    // when it is the block the panels end up showing: a rebuild passes through
    // row 0 on its way to the new row, which must not raise a box of its own.
    friend class CommandScope;
    int commandDepth_ = 0;
    QString incompleteRecord_;
    bool incompletePending_ = false;
    void reportIncompleteRecord();

public:
    // Controls, named as their object names.
    QGroupBox* GroupBox_Types = nullptr;
    QGroupBox* GroupBox_Fills = nullptr;
    QGroupBox* GroupBox_Actions = nullptr;
    QGroupBox* GroupBox_Others = nullptr;
    QGroupBox* GroupBox_File = nullptr;
    QGroupBox* GroupBox_Blocks = nullptr;
    QGroupBox* GroupBox_ASCII = nullptr;

    std::array<QRadioButton*, 31> typeRadios{};  // in catalogue order
    QLineEdit* Edit_Cycle = nullptr;
    QLabel* Label_Cycle = nullptr;
    // The bit field's choice and its width N (1..64), right of "Bool".
    QRadioButton* RadioButton_Bits = nullptr;
    QLineEdit* Edit_Bits_Width = nullptr;
    mutable TypeEntry bitsEntry_{};  // checkedType() of the bit field

    QRadioButton* RadioButton_Number = nullptr;
    QRadioButton* RadioButton_Iteration = nullptr;
    QRadioButton* RadioButton_Symbols = nullptr;
    QRadioButton* RadioButton_Random = nullptr;
    QLineEdit* Edit_Number = nullptr;
    QLabel* Label_Iteration_Begin = nullptr;
    QLineEdit* Edit_Iteration_Begin = nullptr;
    QLabel* Label_Iteration_End = nullptr;
    QLineEdit* Edit_Iteration_End = nullptr;
    QLabel* Label_Iteration_Step = nullptr;
    QLineEdit* Edit_Iteration_Step = nullptr;
    QLineEdit* Edit_Symbols = nullptr;
    QLabel* Label_Symbols_Count = nullptr;
    QLineEdit* Edit_Symbols_Count = nullptr;
    QLabel* Label_Symbols = nullptr;
    QLineEdit* Edit_Random = nullptr;
    QLabel* Label_Random = nullptr;
    QLabel* Label_Size = nullptr;
    QLabel* Label_Size_Value = nullptr;

    QRadioButton* RadioButton_Add = nullptr;
    QRadioButton* RadioButton_Add_Begin = nullptr;
    QRadioButton* RadioButton_Add_End = nullptr;
    QRadioButton* RadioButton_Edit = nullptr;
    QRadioButton* RadioButton_Delete = nullptr;
    QPushButton* Button_Block = nullptr;

    QTableView* StringGrid_Blocks = nullptr;
    BlockListModel* blockModel = nullptr;
    QLabel* Label_Number = nullptr;
    QLineEdit* Edit_Position = nullptr;
    QPushButton* Button_Minus = nullptr;
    QPushButton* Button_Plus = nullptr;
    QPushButton* Button_Up = nullptr;
    QPushButton* Button_Down = nullptr;
    QPushButton* Button_Load = nullptr;
    QPushButton* Button_Save = nullptr;
    QPushButton* Button_Print = nullptr;
    QPushButton* Button_Clear = nullptr;

    QCheckBox* CheckBox_CRC32_Begin = nullptr;
    QCheckBox* CheckBox_CRC32_End = nullptr;
    QCheckBox* CheckBox_NULL = nullptr;
    QCheckBox* CheckBox_String_Number = nullptr;
    // The block's own byte order (" BE", " LE" after its type code); not a fill method.
    QCheckBox* CheckBox_Byte_Order = nullptr;
    QLabel* Label_Name = nullptr;
    QLineEdit* Edit_Name = nullptr;
    QLabel* Label_Extension = nullptr;
    QLineEdit* Edit_Extension = nullptr;
    QCheckBox* CheckBox_Rewrite = nullptr;
    QProgressBar* ProgressBar_Block = nullptr;
    QProgressBar* ProgressBar_File = nullptr;
    QPushButton* Button_Create = nullptr;
    QPushButton* Button_Cancel = nullptr;

    QPushButton* Button_About = nullptr;
    QPushButton* Button_Help = nullptr;
    QPushButton* Button_Revisions = nullptr;
    QPushButton* Button_ASCII = nullptr;
    ClickablePicture* Image_ASCII = nullptr;
};

// The caption and filter texts the window uses, for the shell and tests.
QString algorithmFileFilter();   // "Алгоритм Вертулан (*.vrl)"
QString blocksCaption();         // "4. Блоки алгоритма"
// The font family of the window: "MS Sans Serif" where installed, else a
// sans-serif with Cyrillic letters.
QString windowFontFamily();

}  // namespace vertulan

using vertulan::TForm_Main;
