#include "window/form_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QWindow>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "algorithm/algorithm_file.h"
#include "core/catalogue.h"
#include "core/text.h"
#include "generator/bit_fields.h"
#include "generator/generation_run.h"
#include "window/block_list_model.h"
#include "window/controls.h"
#include "algorithm/computed_ranges.h"
#include "window/extra_methods.h"
#include "window/file_dialog.h"
#include "window/image_ascii.h"
#include "window/message_box.h"
#include "window/stored_controls.h"
#include "window/text_bridge.h"

namespace vertulan {
using namespace ui;
namespace {

// The control's own visibility flag, whatever its parents show.
bool shown(const QWidget* w) { return !w->isHidden(); }

std::filesystem::path toPath(const QString& path) {
#ifdef _WIN32
    // With Windows' separators throughout: the names in messages then read
    // as Windows writes them, not as C:/folder\Out.bin.
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    // encodeName gives the bytes the file system expects, and the path takes them unchanged here.
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
#endif
}

// The number in general form with at most 15 significant digits: whole numbers
// of up to 15 digits as digits, others as a mantissa and "E" exponent, the
// decimal separator as given.
QString generalNumber(double value, char separator) {
    // Infinity and NaN are shown as 0 too, so the code below can count on a finite number with an
    // exponent.
    if (value == 0 || !std::isfinite(value)) return QStringLiteral("0");
    char buf[64];
    // The exponent is read after rounding to 15 digits, not from the raw value: 999999999999999.9
    // rounds up to 1.00000000000000e+15 and so takes the "E" form instead of printing 16 digits.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    std::string text;
    auto stripZeros = [](std::string s) {
        // Without a point the zeros belong to the number: "100" stays, while "1.500" becomes
        // "1.5".
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0') s.pop_back();
            // "5.000" has lost its zeros by now and stands as "5.", so the bare point goes as
            // well.
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
        return s;
    };
    if (exponent < 15 && std::fabs(value) >= 0.00001) {
        // The decimals are what is left of 15 digits: 1234.5 has exponent 3, is printed with 11
        // decimals and is stripped back to "1234.5".
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - exponent), value);
        text = stripZeros(buf);
    } else {
        // Everything before the "e" is the mantissa: 1e20 is cut to "1.00000000000000", stripped
        // to "1" and written "1E20", without the plus sign C prints.
        std::string mantissa(buf, size_t(e - buf));
        text = stripZeros(mantissa) + "E" + std::to_string(exponent);
    }
    // The separator is exchanged last, because stripZeros looks for ".".
    for (char& c : text)
        if (c == '.') c = separator;
    return QString::fromStdString(text);
}

// The row of "Bool", whose short caption leaves room for the bit field's choice.
constexpr int kTypeBool = 22;
static_assert(kTypes[kTypeBool].code_utf8 == "Bool");

// Returns -1 for an unknown name. buildTypes uses the result as an index at once, so a name in
// kTypeCreationOrder other than Edit_Cycle must be the radio name of a row in kTypes.
int typeIndexOfRadio(std::string_view name) {
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypes[size_t(i)].radio == name) return i;
    return -1;
}

// Top of the type choice of catalogue row i inside group 1: small gaps between
// the visual blocks, and the cycle count box between the two cycle choices.
int typeTop(int i) {
    // Rows before which a gap of 9 is added; the gaps add up going down. Row 0 stands at 34, row
    // 12 at 34 + 300 + 9 = 343, row 18 at 34 + 450 + 18 = 502.
    static constexpr int kGapsBefore[] = {12, 18, 20, 22, 24, 26, 28, 29};
    int gaps = 0;
    for (int g : kGapsBefore)
        if (i >= g) ++gaps;
    return 34 + i * 25 + gaps * 9 + (i == kTypeCycleEnd ? 32 : 0);
}

// The first local .vrl file among dropped data, or an empty text.
QString droppedAlgorithm(const QMimeData* data) {
    // toLocalFile is empty for an address that is no local file, so such entries are passed over
    // in the loop below. Of several matching files the first one wins.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && path.endsWith(QStringLiteral(".vrl"), Qt::CaseInsensitive)) return path;
    }
    return {};
}

// A .vrl file dropped on the window is loaded, wherever it lands: on the
// window itself (its controls take no drops, so the drop comes to the window)
// or on an edit box, which would take it as text.
class AlgorithmDropFilter : public QObject {
public:
    // The form is also the parent, so the filter is deleted with it.
    explicit AlgorithmDropFilter(TForm_Main& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Anything that is no .vrl file goes the normal way, so text can still be dropped into
            // an edit box.
            if (droppedAlgorithm(drop->mimeData()).isEmpty()) break;
            if (event->type() == QEvent::Drop)
                form_.dropAlgorithm(drop);
            else if (!form_.runInProgress())
                drop->acceptProposedAction();
            // The event is taken even when it is not accepted, as during a run. Passed on, it
            // would let an edit box insert the file's address as text.
            return true;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm_Main& form_;
};

// Enter or Return on a focused push button presses it, as Space does: the
// window's buttons are no dialog's, which Qt would leave to the default button.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Enter on the number pad carries the keypad modifier, so it is removed before the
            // test for no modifiers; with Ctrl, Shift or Alt held the key is left alone.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
                button->isEnabled()) {
                // click() sends the same signal as the mouse, so the button's handler needs no
                // second way in. The key is then taken, so it does not travel on to the parent.
                button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Marks one command of the user (or of the program acting for the user); the
// outermost scope reports what the command left to report.
class CommandScope {
public:
    // Scopes nest, since the commands call one another: a click in the list opens one, the refresh
    // it causes opens more. Several records may pass through the panels on the way, yet the user
    // gets one message at most, when the depth is back at 0.
    explicit CommandScope(TForm_Main& form) : form_(form) { ++form_.commandDepth_; }
    ~CommandScope() {
        // The depth is already 0 when the message opens, so a command started from that box's
        // event loop counts as an outermost one of its own.
        if (--form_.commandDepth_ == 0) form_.reportIncompleteRecord();
    }
    // A copy would count down twice for one count up.
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    TForm_Main& form_;
};

QString algorithmFileFilter() { return T("Алгоритм Вертулан (*.vrl)"); }
QString blocksCaption() { return T("4. Блоки алгоритма"); }

// The search runs once, on the first call, and its result is kept. That call needs the application
// object, without which there is no font database.
QString windowFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
#ifdef _WIN32
        // Windows' "MS Sans Serif" is a bitmap font of a few sizes; Arial has
        // the widths of Liberation Sans, the font of the window elsewhere, so
        // every text fits its control as it does there.
        const auto candidates = {"Arial", "Liberation Sans", "Microsoft Sans Serif", "MS Sans Serif"};
#else
        // In order of preference: the first family that is installed is taken, whatever the case
        // of its name.
        const auto candidates = {"MS Sans Serif", "Liberation Sans", "DejaVu Sans", "Arial"};
#endif
        for (const char* candidate : candidates)
            if (families.contains(QLatin1String(candidate), Qt::CaseInsensitive)) return QString::fromLatin1(candidate);
        // With none of the candidates installed, the desktop's general font is used.
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

// ---------------------------------------------------------------- creation

TForm_Main::TForm_Main(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(T("Вертулан v."));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(S(1957), S(972));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(uiFont(17, false));
    setMouseTracking(true);
    setAcceptDrops(true);  // .vrl files dropped on the window are loaded

    separator_ = QLocale::system().decimalPoint() == QStringLiteral(".") ? '.' : ',';
    programDirectory_ = QCoreApplication::applicationDirPath();

    {
        const EditCradle cradle;
        buildTypes();
        buildFills();
        extras_ = new ExtraMethods(*this, GroupBox_Fills);
        CheckBox_Byte_Order = makeByteOrderBox(GroupBox_Fills);
        buildBits();
        buildActions();
        buildFile();
        buildBlocks();
        buildOthers();
        buildAscii();
    }

    // Design states, set before any reaction is connected.
    typeRadios[kTypeSignedInt]->setChecked(true);
    RadioButton_Add->setChecked(true);

    connectReactions();
    setVisualTabOrder();
    auto* dropFilter = new AlgorithmDropFilter(*this);
    installEventFilter(dropFilter);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(dropFilter);
    auto* enterFilter = new EnterPressesButton(this);
    for (QPushButton* button : findChildren<QPushButton*>()) button->installEventFilter(enterFilter);

    vData_Clear();
    StringGrid_Blocks->setColumnWidth(0, StringGrid_Blocks->viewport()->width());
    StringGrid_Blocks->horizontalHeader()->setStretchLastSection(true);
    GroupBox_ASCII->setGeometry(GroupBox_Blocks->geometry());
    GroupBox_ASCII->raise();
}

TForm_Main::~TForm_Main() {
    if (run_) run_->cancel();
}

void TForm_Main::buildTypes() {
    GroupBox_Types = makeGroup(this, "GroupBox_Types", "1. Тип данных", D(12, 12, 236, 950));
    // The list names Edit_Cycle among the radio buttons, so the box and its label are created in
    // the middle of them and the loop goes on.
    for (std::string_view typeName : kTypeCreationOrder) {
        const std::string name(typeName);
        if (typeName == "Edit_Cycle") {
            // 28 below the choice that begins a cycle. typeTop moves the choice that ends it 32
            // further down to leave this room.
            const int top = typeTop(kTypeCycleBegin) + 28;
            Edit_Cycle = makeEdit(GroupBox_Types, "Edit_Cycle", "2147483647", D(44, top, 130, 30), "10");
            Label_Cycle = makeLabel(GroupBox_Types, "Label_Cycle", "раз", D(182, top + 4, 46, 24));
            continue;
        }
        const int i = typeIndexOfRadio(name);
        const TypeEntry& t = kTypes[size_t(i)];
        QRadioButton* r = makeRadio(GroupBox_Types, name.c_str(),
                                    QString::fromUtf8(t.code_utf8.data(), qsizetype(t.code_utf8.size())),
                                    D(3, typeTop(i), 232, 26));
        r->setProperty(kTag, t.width);
        typeRadios[size_t(i)] = r;
    }
    // Stays off until vForm_Refresh counts a cycle that is still open.
    typeRadios[kTypeCycleEnd]->setEnabled(false);
}

// The bit field stands in the free room right of the short captions "Bool"
// and "Byte", clear of the middle of their rows (where a pointer finds them):
// its choice on the row of "Bool", its width under it. Made after the
// byte order box, in the order they are stored.
void TForm_Main::buildBits() {
    const int top = typeTop(kTypeBool);
    Edit_Bits_Width = makeEdit(GroupBox_Types, "Edit_Bits_Width", kBitsWidthUntouched, D(152, top + 26, 56, 30),
                               kBitsWidthUntouched);
    RadioButton_Bits = makeRadio(GroupBox_Types, "RadioButton_Bits", T("Биты N:"), D(128, top, 104, 26));
    Edit_Bits_Width->setToolTip(T("Ширина битового поля N: от 1 до 64 бит"));
    RadioButton_Bits->setToolTip(T("Битовое поле из N бит (тип \"Биты N\")"));
}

void TForm_Main::buildFills() {
    GroupBox_Fills = makeGroup(this, "GroupBox_Fills", "2. Метод заполнения (внимательно с предельными значениями!)",
                               D(258, 12, 630, 494));
    QWidget* g = GroupBox_Fills;
    RadioButton_Number = makeRadio(g, "RadioButton_Number", T("Фиксированное значение"), D(16, 40, 306, 26));
    Edit_Number = makeEdit(g, "Edit_Number", "9223372036854775808", D(330, 37, 284, 30), "-2147483647");
    RadioButton_Iteration = makeRadio(g, "RadioButton_Iteration", T("Последовательный перебор"), D(16, 86, 400, 26));
    Label_Iteration_Begin = makeLabel(g, "Label_Iteration_Begin", "с", D(48, 126, 168, 24));
    Edit_Iteration_Begin = makeEdit(g, "Edit_Iteration_Begin", "-9223372036854775808", D(222, 122, 392, 30),
                                    "-2147483647");
    Label_Iteration_End = makeLabel(g, "Label_Iteration_End", "по (включительно)", D(48, 166, 168, 24));
    Edit_Iteration_End = makeEdit(g, "Edit_Iteration_End", "9223372036854775808", D(222, 162, 392, 30),
                                  "2147483647");
    Label_Iteration_Step = makeLabel(g, "Label_Iteration_Step", "шагом", D(48, 206, 168, 24));
    Edit_Iteration_Step = makeEdit(g, "Edit_Iteration_Step", "9223372036854775808", D(222, 202, 392, 30), "1");
    RadioButton_Random = makeRadio(g, "RadioButton_Random", T("Произвольно чисел/символов"), D(16, 346, 420, 26));
    RadioButton_Symbols = makeRadio(g, "RadioButton_Symbols", T("Строка символов"), D(16, 256, 306, 26));
    Edit_Symbols = makeEdit(g, "Edit_Symbols", "ЪУЪ!", D(330, 253, 284, 30), nullptr);
    Label_Symbols_Count = makeLabel(g, "Label_Symbols_Count", "записать", D(48, 296, 168, 24));
    Edit_Symbols_Count = makeEdit(g, "Edit_Symbols_Count", "9223372036854775808", D(222, 292, 318, 30), "1");
    Label_Symbols = makeLabel(g, "Label_Symbols", "раз", D(550, 296, 64, 24));
    Edit_Random = makeEdit(g, "Edit_Random", "9223372036854775808", D(222, 382, 318, 30), "1");
    Label_Random = makeLabel(g, "Label_Random", "раз", D(550, 386, 64, 24));
    Label_Size = makeLabel(g, "Label_Size", "Расчетное кол-во байтов:", D(16, 436, 306, 26));
    // The estimate starts right after its caption and may take two lines: a big
    // count with " + " and the terminator count is longer than one line.
    const int valueLeft = Label_Size->x() + Label_Size->fontMetrics().horizontalAdvance(Label_Size->text()) + S(12);
    Label_Size_Value = makeLabel(g, "Label_Size_Value", "0", D(330, 436, 284, 52), true);
    // Replaces the place given above: the value takes the width from its caption to the right edge
    // at S(614), so a wider caption leaves it less.
    Label_Size_Value->setGeometry(valueLeft, S(436), S(614) - valueLeft, S(52));
    Label_Size_Value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Works with the height of 52, room for two lines. The text is aligned to the top so that its
    // first line stays level with the caption.
    Label_Size_Value->setWordWrap(true);
}

std::vector<QRadioButton*> TForm_Main::fillChoices() const {
    std::vector<QRadioButton*> choices{RadioButton_Number, RadioButton_Iteration, RadioButton_Symbols,
                                       RadioButton_Random};
    choices.insert(choices.end(), extras_->choices().begin(), extras_->choices().end());
    return choices;
}

QRadioButton* TForm_Main::fillChoice(FillMethod method) const {
    switch (method) {
    case FillMethod::Fixed: return RadioButton_Number;
    case FillMethod::Iteration: return RadioButton_Iteration;
    case FillMethod::Symbols: return RadioButton_Symbols;
    case FillMethod::Random: return RadioButton_Random;
    default: return extras_->choice(method);
    }
}

void TForm_Main::buildActions() {
    GroupBox_Actions = makeGroup(this, "GroupBox_Actions", "3. Способ обработки блока", D(258, 517, 285, 235));
    QWidget* g = GroupBox_Actions;
    RadioButton_Add_Begin = makeRadio(g, "RadioButton_Add_Begin", T("Добавить в начало"), D(16, 64, 257, 26));
    RadioButton_Delete = makeRadio(g, "RadioButton_Delete", T("Удалить"), D(16, 154, 257, 26));
    RadioButton_Edit = makeRadio(g, "RadioButton_Edit", T("Редактировать"), D(16, 124, 257, 26));
    RadioButton_Add_End = makeRadio(g, "RadioButton_Add_End", T("Добавить в конец"), D(16, 94, 257, 26));
    RadioButton_Add = makeRadio(g, "RadioButton_Add", T("Добавить (после)"), D(16, 34, 257, 26));
    Button_Block = makeButton(g, "Button_Block", "Обработать блок", D(12, 188, 260, 38));
    // There is no block to edit or delete yet. vForm_Refresh shows both once the table holds one.
    RadioButton_Edit->hide();
    RadioButton_Delete->hide();
}

void TForm_Main::buildFile() {
    GroupBox_File = makeGroup(this, "GroupBox_File", "5. Файл телеметрии по алгоритму", D(554, 517, 334, 445));
    QWidget* g = GroupBox_File;
    CheckBox_CRC32_Begin = makeCheck(g, "CheckBox_CRC32_Begin", "CRC32 в начале", D(8, 34, 324, 26));
    CheckBox_CRC32_End = makeCheck(g, "CheckBox_CRC32_End", "CRC32 в конце", D(8, 62, 324, 26));
    Label_Name = makeLabel(g, "Label_Name", "Имя файла", D(16, 152, 306, 24));
    Edit_Name = makeEdit(g, "Edit_Name", "Out", D(16, 176, 302, 30), nullptr);
    Label_Extension = makeLabel(g, "Label_Extension", "Расширение файла", D(16, 214, 306, 24));
    Edit_Extension = makeEdit(g, "Edit_Extension", "bin", D(16, 238, 302, 30), nullptr);
    CheckBox_Rewrite = makeCheck(g, "CheckBox_Rewrite", "Перезаписать файл при создании", D(8, 276, 324, 26));
    CheckBox_NULL = makeCheck(g, "CheckBox_NULL", "NULL-терминатор в конце строк", D(8, 90, 324, 26));
    CheckBox_String_Number = makeCheck(g, "CheckBox_String_Number", "Добавлять № записи к строкам",
                                       D(8, 118, 324, 26));
    // Set before the reactions are connected, so no estimate is made for it.
    CheckBox_Rewrite->setChecked(true);
    ProgressBar_Block = new QProgressBar(g);
    ProgressBar_Block->setObjectName(QStringLiteral("ProgressBar_Block"));
    ProgressBar_Block->setGeometry(D(12, 312, 310, 24));
    ProgressBar_File = new QProgressBar(g);
    ProgressBar_File->setObjectName(QStringLiteral("ProgressBar_File"));
    ProgressBar_File->setGeometry(D(12, 344, 310, 24));
    for (QProgressBar* bar : {ProgressBar_Block, ProgressBar_File}) {
        // The bars count in percent; setBlockProgress and setFileProgress hold their values within
        // this range.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    Button_Create = makeButton(g, "Button_Create", "Создать файл", D(12, 390, 310, 38));
    // "Отмена" stands over "Создать файл" but belongs to the window itself, so it
    // stays usable while the file group is locked during a run.
    Button_Cancel = makeButton(this, "Button_Cancel", "Отмена",
                               Button_Create->geometry().translated(GroupBox_File->geometry().topLeft()));
    // vBlock_Interface shows it for the time of a run and hides "Создать файл" meanwhile.
    Button_Cancel->hide();
}

void TForm_Main::buildBlocks() {
    GroupBox_Blocks = makeGroup(this, "GroupBox_Blocks", "4. Блоки алгоритма", D(898, 12, 1048, 950));
    // No current file: the first save will ask for a name.
    GroupBox_Blocks->setProperty(kHint, QString());
    // The list hands the focus to its group when the pointer leaves for another
    // group; the group keeps it instead of passing it to its first child.
    GroupBox_Blocks->setFocusPolicy(Qt::ClickFocus);
    QWidget* g = GroupBox_Blocks;
    Edit_Position = makeEdit(g, "Edit_Position", "0", D(832, 58, 204, 30), "0");

    // The model reads asBlocks_ itself, not a copy, so an edit of the table shows after the next
    // rebuild.
    blockModel = new BlockListModel(asBlocks_, this);
    StringGrid_Blocks = new QTableView(g);
    StringGrid_Blocks->setObjectName(QStringLiteral("StringGrid_Blocks"));
    StringGrid_Blocks->setGeometry(D(12, 28, 814, 912));
    StringGrid_Blocks->setModel(blockModel);
    StringGrid_Blocks->setFont(uiFont(18, true));
    StringGrid_Blocks->horizontalHeader()->hide();
    StringGrid_Blocks->verticalHeader()->hide();
    // All rows have one height, so the list need not measure their contents.
    StringGrid_Blocks->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lifts the style's own minimum, which could be larger than the row height set below.
    StringGrid_Blocks->verticalHeader()->setMinimumSectionSize(1);
    StringGrid_Blocks->verticalHeader()->setDefaultSectionSize(
        std::max(S(20), StringGrid_Blocks->fontMetrics().height() + 2));
    StringGrid_Blocks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the width left for the one column does not change with the
    // number of rows.
    StringGrid_Blocks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid_Blocks->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid_Blocks->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid_Blocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control instead of walking through the rows.
    StringGrid_Blocks->setTabKeyNavigation(false);
    StringGrid_Blocks->setShowGrid(true);
    StringGrid_Blocks->setWordWrap(false);
    StringGrid_Blocks->setMouseTracking(true);
    // The pointer's moves go to the viewport, not to the view, so it needs tracking of its own.
    StringGrid_Blocks->viewport()->setMouseTracking(true);
    // While a run locks the window the list stays readable: the style's grey
    // for disabled text would vanish on the silver background.
    QPalette listPalette = StringGrid_Blocks->palette();
    listPalette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x40, 0x40, 0x40));
    StringGrid_Blocks->setPalette(listPalette);
    // Silver means the list does not have the focus; it turns white when it gets it.
    setListColour(false);

    Label_Number = makeLabel(g, "Label_Number", "Блок №", D(832, 32, 204, 24), true);
    Button_Minus = makeButton(g, "Button_Minus", "-", D(832, 98, 98, 36), 24);
    Button_Plus = makeButton(g, "Button_Plus", "+", D(938, 98, 98, 36), 24);
    Button_Up = makeButton(g, "Button_Up", "Вверх", D(832, 142, 204, 34));
    Button_Down = makeButton(g, "Button_Down", "Вниз", D(832, 182, 204, 34));
    Button_Load = makeButton(g, "Button_Load", "Загрузить алгоритм", D(832, 746, 204, 40));
    Button_Save = makeButton(g, "Button_Save", "Сохранить алгоритм", D(832, 792, 204, 40));
    Button_Print = makeButton(g, "Button_Print", "Печатать алгоритм", D(832, 838, 204, 40));
    Button_Clear = makeButton(g, "Button_Clear", "Стереть алгоритм", D(832, 884, 204, 40));
    // These depend on the position and on having blocks, so vForm_Refresh shows them when they
    // apply.
    Button_Up->hide();
    Button_Down->hide();
    Button_Save->hide();
}

void TForm_Main::buildOthers() {
    GroupBox_Others = makeGroup(this, "GroupBox_Others", "6. Разное", D(258, 763, 285, 199));
    QWidget* g = GroupBox_Others;
    Button_About = makeButton(g, "Button_About", "О программе", D(12, 36, 260, 26));
    Button_Help = makeButton(g, "Button_Help", "Справка", D(12, 76, 260, 26));
    Button_Revisions = makeButton(g, "Button_Revisions", "Поведение типов данных", D(12, 116, 260, 26));
    Button_ASCII = makeButton(g, "Button_ASCII", "Таблица ASCII", D(12, 156, 260, 26));
}

void TForm_Main::buildAscii() {
    GroupBox_ASCII = makeGroup(this, "GroupBox_ASCII",
                               "7. Таблица ASCII (щелчок или двойной щелчок скроет эту таблицу)",
                               D(898, 12, 1048, 950));
    GroupBox_ASCII->setMouseTracking(false);
    Image_ASCII = new ClickablePicture(GroupBox_ASCII);
    Image_ASCII->setObjectName(QStringLiteral("Image_ASCII"));
    Image_ASCII->setGeometry(D(12, 28, 1023, 912));
    Image_ASCII->setScaledContents(true);
    GroupBox_ASCII->hide();
}

void TForm_Main::connectReactions() {
    for (int i = 0; i < kTypeCount; ++i)
        connect(typeRadios[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) onTypeChosen(i);
        });
    connect(RadioButton_Bits, &QRadioButton::toggled, this, [this](bool on) {
        if (on) vNumber_Or_String(1);
    });
    for (QRadioButton* fill : fillChoices())
        connect(fill, &QRadioButton::toggled, this, [this](bool on) {
            if (on) i64Get_Size();
        });
    for (QRadioButton* action :
         {RadioButton_Add, RadioButton_Add_Begin, RadioButton_Add_End, RadioButton_Edit, RadioButton_Delete})
        connect(action, &QRadioButton::toggled, this, [this, action](bool on) {
            if (on) onActionChosen(action);
        });

    connect(CheckBox_CRC32_Begin, &QCheckBox::toggled, this, [this] { CheckBox_CRC32_End->setChecked(false); });
    connect(CheckBox_CRC32_End, &QCheckBox::toggled, this, [this] { CheckBox_CRC32_Begin->setChecked(false); });
    connect(CheckBox_NULL, &QCheckBox::toggled, this, [this] { i64Get_Size(); });
    connect(CheckBox_Rewrite, &QCheckBox::toggled, this, [this] { i64Get_Size(); });

    auto checked = [this](QLineEdit* edit, auto after) {
        connect(edit, &QLineEdit::textChanged, this, after);
    };
    checked(Edit_Number, [this] { vEdit_Check(Edit_Number, typeLimit(false), typeLimit(true)); });
    checked(Edit_Iteration_Begin, [this] {
        vEdit_Check(Edit_Iteration_Begin, typeLimit(false), typeLimit(true));
        i64Get_Size();
    });
    checked(Edit_Iteration_End, [this] {
        vEdit_Check(Edit_Iteration_End, typeLimit(false), typeLimit(true));
        i64Get_Size();
    });
    checked(Edit_Iteration_Step, [this] {
        vEdit_Check(Edit_Iteration_Step, kNumberMin, kNumberMax);
        i64Get_Size();
    });
    checked(Edit_Symbols_Count, [this] {
        vEdit_Check(Edit_Symbols_Count, 1, kNumberMax);
        deleteSeparators(Edit_Symbols_Count);
        i64Get_Size();
    });
    checked(Edit_Random, [this] {
        vEdit_Check(Edit_Random, 1, kNumberMax);
        deleteSeparators(Edit_Random);
        i64Get_Size();
    });
    checked(Edit_Cycle, [this] {
        vEdit_Check(Edit_Cycle, 0, 2147483647.0L);
        deleteSeparators(Edit_Cycle);
    });
    // A new width is a new type: its limits reset the fill panel.
    checked(Edit_Bits_Width, [this] {
        vEdit_Check(Edit_Bits_Width, 1, 64);
        deleteSeparators(Edit_Bits_Width);
        const int width = bitsWidth();
        if (bitsChecked() && width != bitsEntry_.width) vNumber_Or_String(1);
    });
    extras_->connectReactions();
    checked(Edit_Symbols, [this] { i64Get_Size(); });
    checked(Edit_Position, [this] { Edit_PositionChange(); });

    for (QLineEdit* e : {Edit_Number, Edit_Iteration_Begin, Edit_Iteration_End, Edit_Iteration_Step, Edit_Symbols,
                         Edit_Symbols_Count, Edit_Random, Edit_Name, Edit_Extension})
        e->installEventFilter(this);
    for (QLineEdit* e : extras_->edits()) e->installEventFilter(this);

    connect(Button_Block, &QPushButton::clicked, this, [this] { Button_BlockClick(); });
    connect(Button_Minus, &QPushButton::clicked, this, [this] { Button_MinusClick(); });
    connect(Button_Plus, &QPushButton::clicked, this, [this] { Button_PlusClick(); });
    connect(Button_Up, &QPushButton::clicked, this, [this] { Button_UpClick(); });
    connect(Button_Down, &QPushButton::clicked, this, [this] { Button_DownClick(); });
    connect(Button_Load, &QPushButton::clicked, this, [this] { Button_LoadClick(); });
    connect(Button_Save, &QPushButton::clicked, this, [this] { Button_SaveClick(); });
    connect(Button_Clear, &QPushButton::clicked, this, [this] { Button_ClearClick(); });
    connect(Button_Create, &QPushButton::clicked, this, [this] { Button_CreateClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    connect(Button_ASCII, &QPushButton::clicked, this, [this] {
        GroupBox_ASCII->setVisible(GroupBox_ASCII->isHidden());
        GroupBox_ASCII->raise();
    });
    connect(Image_ASCII, &ClickablePicture::clicked, this, [this] { hideAscii(); });
    connect(Image_ASCII, &ClickablePicture::doubleClicked, this, [this] { hideAscii(); });

    connect(StringGrid_Blocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) onViewRowChanged(current.row());
            });
    StringGrid_Blocks->installEventFilter(this);
    StringGrid_Blocks->viewport()->installEventFilter(this);
    for (QGroupBox* g : {GroupBox_Types, GroupBox_Fills, GroupBox_Actions, GroupBox_Blocks, GroupBox_File,
                         GroupBox_Others})
        g->installEventFilter(this);
}

void TForm_Main::hideAscii() { GroupBox_ASCII->hide(); }

// The controls are created in the order their settings are stored, which is
// not the order they are seen in; Tab follows what the user sees.
void TForm_Main::setVisualTabOrder() {
    std::vector<QWidget*> order;
    for (int i = 0; i < kTypeCount; ++i) {
        order.push_back(typeRadios[size_t(i)]);
        if (i == kTypeCycleBegin) order.push_back(Edit_Cycle);
        if (i == kTypeBool) {
            order.push_back(RadioButton_Bits);
            order.push_back(Edit_Bits_Width);
        }
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             RadioButton_Number, Edit_Number, RadioButton_Iteration, CheckBox_Byte_Order, Edit_Iteration_Begin,
             Edit_Iteration_End,
             Edit_Iteration_Step, RadioButton_Symbols, Edit_Symbols, Edit_Symbols_Count})
        order.push_back(w);
    // The other methods stand where the string of symbols stands.
    for (QWidget* w : extras_->tabOrder()) order.push_back(w);
    for (QWidget* w : std::initializer_list<QWidget*>{
             RadioButton_Random, Edit_Random, RadioButton_Add, RadioButton_Add_Begin, RadioButton_Add_End,
             RadioButton_Edit, RadioButton_Delete, Button_Block, Button_About, Button_Help, Button_Revisions,
             Button_ASCII, CheckBox_CRC32_Begin, CheckBox_CRC32_End, CheckBox_NULL, CheckBox_String_Number,
             Edit_Name, Edit_Extension, CheckBox_Rewrite, Button_Create, Button_Cancel, StringGrid_Blocks,
             Edit_Position, Button_Minus, Button_Plus, Button_Up, Button_Down, Button_Load, Button_Save,
             Button_Print, Button_Clear})
        order.push_back(w);
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// ---------------------------------------------------------------- helpers

void TForm_Main::setRadioChecked(QRadioButton* button, bool checked) {
    // The null test serves callers without a button, and a button already in the wanted state
    // fires no reaction.
    if (!button || button->isChecked() == checked) return;
    if (checked) {
        button->setChecked(true);
        return;
    }
    const bool exclusive = button->autoExclusive();
    // A checked radio button that excludes its neighbours cannot be unchecked by itself: Qt keeps
    // one of the group on. Exclusion is lifted for this moment and then put back.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(exclusive);
}

void TForm_Main::deleteSeparators(QLineEdit* edit) {
    // Both signs go, whichever of them is the decimal one: "1,234.5" becomes "12345". The text is
    // read again for the second step, since the first change has run the box's reactions and may
    // have altered it.
    setEditText(edit, fromCore(asStr_Replace(toCore(edit->text()), ",", "")));
    setEditText(edit, fromCore(asStr_Replace(toCore(edit->text()), ".", "")));
}

Extended TForm_Main::toFloat(const QLineEdit* edit) {
    // A text that cannot be converted is reported to the user in a box. Where that is not wanted,
    // dString_To_Float is called directly with a handler that does nothing.
    return dString_To_Float(toCore(edit->text()), separator_,
                            [this](const Message& m) { MessageBox::show(this, m); });
}

// -1 when no type is chosen, which can happen: vForm_Refresh unchecks the end of a cycle when no
// cycle is open.
int TForm_Main::checkedTypeIndex() const {
    for (int i = 0; i < kTypeCount; ++i)
        if (typeRadios[size_t(i)]->isChecked()) return i;
    return -1;
}

bool TForm_Main::bitsChecked() const { return RadioButton_Bits->isChecked(); }

int TForm_Main::bitsWidth() const {
    const std::string text = toCore(Edit_Bits_Width->text());
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int width = std::stoi(text);
    return width >= 1 && width <= 64 ? width : 0;
}

namespace {

// The largest value of a bit field of `width` bits the window takes: 2^N - 1,
// or 2^63 for 64 bits, where the numbers of the window end (as they do for
// "Unsigned __Int64").
Extended bitsMaximum(int width) { return width >= 64 ? kU64Max : Extended((std::uint64_t(1) << width) - 1); }

}  // namespace

const TypeEntry* TForm_Main::checkedType() const {
    if (bitsChecked()) {
        const int width = bitsWidth();
        // Fixed value, iteration, counter and random, as the run offers them.
        bitsEntry_ = TypeEntry{"Биты", "RadioButton_Bits", width, ValueKind::UnsignedInt, 0,
                               bitsMaximum(width), 1, MethodSet(kFIR | methodBit(FillMethod::Counter))};
        return &bitsEntry_;
    }
    const int i = checkedTypeIndex();
    return i >= 0 ? &kTypes[size_t(i)] : nullptr;
}

Extended TForm_Main::typeLimit(bool maximum) const {
    if (bitsChecked()) return maximum ? bitsMaximum(bitsWidth()) : 0;
    return dString_To_Number(asGet_Limit(asGet_Type(), maximum));
}

// At least 1, since an empty table shows one blank row. The last row is therefore never below 0,
// which the clamping in setGridRow and Edit_PositionChange relies on.
int TForm_Main::rowCount() const { return blockModel->rowCount(); }

// The list as it is seen, so an empty table gives one empty line.
QStringList TForm_Main::blockLines() const {
    QStringList lines;
    const int rows = rowCount();
    lines.reserve(rows);
    for (int r = 0; r < rows; ++r) lines.append(blockModel->rowText(r));
    return lines;
}

// Trailing separators are dropped, "/home/u/" becoming "/home/u", but a single "/" is kept.
// `usersFolder` does not affect where files go; it decides how a refused file name describes the
// folder.
void TForm_Main::setProgramDirectory(const QString& directory, bool usersFolder) {
    QString d = directory;
    while (d.size() > 1 && (d.endsWith(QLatin1Char('/')) || d.endsWith(QLatin1Char('\\')))) d.chop(1);
    programDirectory_ = d;
    usersOutputFolder_ = usersFolder;
}

// ---------------------------------------------------------------- panels <-> record

namespace {

// A box's number as the block's record holds it (recordNumber).
std::string recordNumber(const QLineEdit* edit) { return vertulan::recordNumber(toCore(edit->text())); }

// Whether the run reads a record's number text as `value`: all of the text,
// and that number. A text without digits ("," or "-,") is 0 to both.
bool runReads(const std::string& record, Extended value) {
    const bool digits = record.find_first_of("0123456789") != std::string::npos;
    return numberLength(record) == (digits ? record.size() : 0) && dString_To_Number(record) == value;
}

}  // namespace

std::string TForm_Main::asGet_Type() const {
    if (bitsChecked()) {
        const int width = bitsWidth();
        if (width == 0) return std::string();
        return toCore(T("Биты ")) + std::to_string(width) + std::string(orderSuffix(byteOrderOf(*CheckBox_Byte_Order)));
    }
    const int i = checkedTypeIndex();
    if (i < 0) return std::string();
    return typeCode(i) + std::string(takesByteOrder(i) ? orderSuffix(byteOrderOf(*CheckBox_Byte_Order))
                                                        : std::string_view());
}

std::string TForm_Main::asGet_Data() const {
    const std::string sep(kSeparator);
    if (typeRadios[kTypeCycleBegin]->isChecked())
        return sep + noMethodCaption() + sep + toCore(Edit_Cycle->text());
    if (typeRadios[kTypeCycleEnd]->isChecked()) return sep + noMethodCaption() + sep + "0";
    if (RadioButton_Number->isChecked())
        return sep + methodCaption(FillMethod::Fixed) + sep + recordNumber(Edit_Number);
    if (RadioButton_Iteration->isChecked())
        return sep + methodCaption(FillMethod::Iteration) + sep + recordNumber(Edit_Iteration_Begin) + sep +
               recordNumber(Edit_Iteration_End) + sep + recordNumber(Edit_Iteration_Step);
    if (RadioButton_Symbols->isChecked())
        return sep + methodCaption(FillMethod::Symbols) + sep + toCore(Edit_Symbols->text()) + sep +
               toCore(Edit_Symbols_Count->text());
    if (RadioButton_Random->isChecked())
        return sep + methodCaption(FillMethod::Random) + sep + toCore(Edit_Random->text());
    // The methods beyond the four write their numbers with "." too.
    if (const std::optional<std::string> record = extras_->record()) return *record;
    return sep;
}

void TForm_Main::vSet_Type(const std::string& code) {
    if (const std::optional<BitFieldCode> bits = bitFieldCode(asStr_Replace(code, kSeparator, ""))) {
        // The width first, so the choice's reaction resets the panel for it;
        // a width the box refuses (a hand-edited file's) is shown as it is.
        const bool again = bitsChecked();
        {
            const QSignalBlocker blocker(Edit_Bits_Width);
            setEditText(Edit_Bits_Width, QString::number(bits->width));
        }
        if (again) vNumber_Or_String(1);
        else setRadioChecked(RadioButton_Bits, true);
        setByteOrder(*CheckBox_Byte_Order, bits->order);
        return;
    }
    const TypeCodeParts parts = splitTypeCode(asStr_Replace(code, kSeparator, ""));
    if (parts.index < 0) return;
    setRadioChecked(typeRadios[size_t(parts.index)], true);
    // After the type's reaction, which puts the box back to the file's order.
    setByteOrder(*CheckBox_Byte_Order, parts.order);
}

void TForm_Main::vSet_Data(const std::string& record) {
    const CommandScope scope(*this);
    const StringList pieces = recordPieces(record);
    if (!pieces.empty()) {
        // Every method of a record: the window has a choice for each (a
        // method it had none for would leave the last choice checked).
        if (const auto method = findRecordMethod(pieces[0]))
            if (QRadioButton* choice = fillChoice(*method)) setRadioChecked(choice, true);
    }
    bool complete = true;
    auto put = [&](QLineEdit* edit, size_t piece) {
        if (!complete) return;
        if (piece >= pieces.size()) {
            complete = false;
            return;
        }
        // A number box shows what the run reads: a "1,5" of a hand-edited or
        // older file is 1 to the run, and the box says so.
        const bool text = edit == Edit_Cycle || edit == Edit_Symbols || extras_->keepsText(edit);
        setEditText(edit, fromCore(text ? pieces[piece] : shownNumber(pieces[piece])));
    };
    if (typeRadios[kTypeCycleBegin]->isChecked()) {
        put(Edit_Cycle, 1);
    } else if (RadioButton_Number->isChecked()) {
        put(Edit_Number, 1);
    } else if (RadioButton_Iteration->isChecked()) {
        put(Edit_Iteration_Begin, 1);
        put(Edit_Iteration_End, 2);
        put(Edit_Iteration_Step, 3);
    } else if (RadioButton_Symbols->isChecked()) {
        put(Edit_Symbols, 1);
        put(Edit_Symbols_Count, 2);
    } else if (RadioButton_Random->isChecked()) {
        put(Edit_Random, 1);
    } else {
        extras_->load(put, [&](QComboBox* box, size_t piece) {
            if (!complete) return;
            if (piece >= pieces.size()) {
                complete = false;
                return;
            }
            // A name the box does not offer leaves it as it is (the run refuses it).
            const int item = box->findText(fromCore(pieces[piece]));
            if (item >= 0) box->setCurrentIndex(item);
        }, pieces.size());
    }
    // A hand-edited file can hold a record without all its values. The last
    // record put into the panels decides what is said when the command ends.
    incompletePending_ = !complete;
    incompleteRecord_ = complete ? QString() : fromCore(record);
}

void TForm_Main::reportIncompleteRecord() {
    if (!incompletePending_) return;
    // Cleared before the message opens, because its event loop can run further commands, and these
    // must find nothing left over to report again.
    incompletePending_ = false;
    const QString record = std::exchange(incompleteRecord_, QString());
    MessageBox::error(this, T("Запись блока неполная: не хватает значений (") + record +
                                T("). Поля метода заполнены частично."));
}

// ---------------------------------------------------------------- fill panel

void TForm_Main::onTypeChosen(int typeIndex) { vNumber_Or_String(kTypes[size_t(typeIndex)].group); }

void TForm_Main::vNumber_Or_String(int group) {
    const bool number = group == 1 || group == 4 || group == 5;
    const bool text = group == 2;
    const bool cycle = group == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton_Number, Edit_Number, RadioButton_Iteration,
                                                      Label_Iteration_Begin, Edit_Iteration_Begin,
                                                      Label_Iteration_End, Edit_Iteration_End,
                                                      Label_Iteration_Step, Edit_Iteration_Step})
        w->setVisible(number);
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton_Symbols, Edit_Symbols, Label_Symbols_Count,
                                                      Edit_Symbols_Count, Label_Symbols, CheckBox_String_Number})
        w->setVisible(text);
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton_Random, Edit_Random, Label_Random})
        w->setVisible(!cycle);
    // The other methods take the string of symbols' place for the types they are offered to.
    extras_->showFor(checkedType());
    // A byte order of the block's own, for the numbers of more than one byte
    // and for bit fields (the run takes " LE" only for one of whole bytes
    // standing alone, and says so).
    {
        const int ti = checkedTypeIndex();
        CheckBox_Byte_Order->setVisible(bitsChecked() ||
                                        (ti >= 0 && takesByteOrder(ti) && kTypes[size_t(ti)].width > 1));
        setByteOrder(*CheckBox_Byte_Order, ByteOrder::File);
    }
    Edit_Cycle->setVisible(typeRadios[kTypeCycleBegin]->isChecked());
    Label_Cycle->setVisible(cycle);
    if (!RadioButton_Delete->isChecked()) GroupBox_Fills->setVisible(!cycle);
    i64Get_Size();

    const std::string type = asGet_Type();
    setEditText(Edit_Number, QStringLiteral("0"));
    if (bitsChecked()) {
        setEditText(Edit_Iteration_Begin, QStringLiteral("0"));
        setEditText(Edit_Iteration_End, QString::number(std::uint64_t(bitsMaximum(bitsWidth()))));
    } else {
        setEditText(Edit_Iteration_Begin, fromCore(asGet_Limit(type, false)));
        setEditText(Edit_Iteration_End, fromCore(asGet_Limit(type, true)));
    }
    setEditText(Edit_Iteration_Step, QStringLiteral("1"));
    setEditText(Edit_Symbols, QString());
    setEditText(Edit_Symbols_Count, QStringLiteral("1"));
    setEditText(Edit_Random, QStringLiteral("1"));
    extras_->resetBoxes();
    for (QRadioButton* fill : fillChoices()) setRadioChecked(fill, false);
    // Unchecking runs no reaction: the estimate of the new, method-less panel.
    i64Get_Size();
}

void TForm_Main::onActionChosen(QRadioButton* action) {
    // Deleting goes by the current row alone, so type and filling are of no use to it.
    if (action == RadioButton_Delete) {
        GroupBox_Types->hide();
        GroupBox_Fills->hide();
        return;
    }
    GroupBox_Types->show();
    // Coming back from deleting, the fill panel returns only for a type that has filling; the
    // cycle marks have none.
    const bool cycle = typeRadios[kTypeCycleBegin]->isChecked() || typeRadios[kTypeCycleEnd]->isChecked();
    GroupBox_Fills->setVisible(!cycle);
}

// ---------------------------------------------------------------- live checks

void TForm_Main::vEdit_Check(QLineEdit* edit, Extended minimum, Extended maximum) {
    if (!isEnabled()) return;
    const std::string text = toCore(edit->text());
    const auto restore = [&] { setEditText(edit, hintOf(edit)); };
    if (!iIs_Number(text, minimum, maximum, separator_)) return restore();
    if (toFloat(edit) < minimum) return restore();
    if (toFloat(edit) > maximum) return restore();
    // The block's record holds the text with "." for ","; a text the run reads
    // there as another number than the box's ("0x1F", valued 1 here, is 0
    // there) is refused.
    if (edit != Edit_Position && !runReads(recordNumber(text), toFloat(edit))) return restore();
    // The counts and the position lose their separators after the check ("1,5"
    // becomes 15). A text whose separator-free form fails the range must not
    // become the last valid text: restoring it would fail again and loop.
    if (stripsSeparators(edit)) {
        const std::string bare = asStr_Replace(asStr_Replace(text, ",", ""), ".", "");
        if (bare != text) {
            const Extended value = dString_To_Float(bare, separator_, [](const Message&) {});
            if (!iIs_Number(bare, minimum, maximum, separator_) || value < minimum || value > maximum)
                return restore();
        }
    }
    edit->setProperty(kHint, edit->text());
}

std::string TForm_Main::shownNumber(const std::string& piece) const {
    if (iIs_Number(piece, kNumberMin, kNumberMax, separator_) &&
        runReads(piece, dString_To_Float(piece, separator_, [](const Message&) {})))
        return piece;
    return asNumber_To_String(dString_To_Number(piece));
}

bool TForm_Main::stripsSeparators(const QLineEdit* edit) const {
    return edit == Edit_Symbols_Count || edit == Edit_Random || edit == Edit_Cycle || edit == Edit_Position ||
           edit == Edit_Bits_Width || extras_->stripsSeparators(edit);
}

// ---------------------------------------------------------------- size estimate

std::int64_t TForm_Main::i64Get_Size() {
    const int ti = checkedTypeIndex();
    int width = 0;
    if (ti >= 0) {
        const ValueKind kind = kTypes[size_t(ti)].kind;
        if (kind != ValueKind::CycleBegin && kind != ValueKind::CycleEnd) width = kTypes[size_t(ti)].width;
    }
    // A bit field's width counts bits: so does its estimate.
    const bool bits = bitsChecked();
    if (bits) width = bitsWidth();

    double estimate = 0;
    if (RadioButton_Number->isChecked()) {
        estimate = width;
    } else if (RadioButton_Iteration->isChecked()) {
        if (toFloat(Edit_Iteration_Step) == 0) setEditText(Edit_Iteration_Step, QStringLiteral("1"));
        const Extended end = toFloat(Edit_Iteration_End);
        const Extended begin = toFloat(Edit_Iteration_Begin);
        const double magnitude = std::fabs(double(end - begin));
        const Extended step = std::fabs(toFloat(Edit_Iteration_Step));
        if (step != 0) {
            float count = float(Extended(magnitude) / step + 1);
            if (count != std::trunc(count)) count = count + 1.0f;
            // Within the 32-bit range the count goes through a single as it always
            // did; beyond it the label shows the true size instead of a wrapped one.
            if (count < 2147483648.0f) {
                const std::int64_t bytes = std::int64_t(std::int32_t(count)) * width;
                estimate = double(bytes);
            } else {
                estimate = double((std::ceil(Extended(magnitude) / step) + 1) * width);
            }
        }
    } else if (RadioButton_Symbols->isChecked()) {
        estimate = double(toFloat(Edit_Symbols_Count) * Extended(toCore(Edit_Symbols->text()).size()));
    } else if (RadioButton_Random->isChecked()) {
        estimate = double(toFloat(Edit_Random) * width);
    } else if (const std::optional<double> extra = extras_->estimate(width)) {
        estimate = *extra;
    }

    // Bits where the block's size is not whole bytes ("11 бит"), else bytes.
    bool inBits = false;
    if (bits) {
        inBits = std::isfinite(estimate) && std::fmod(estimate, 8.0) != 0;
        if (!inBits) estimate /= 8;
    }
    QString label = generalNumber(estimate, separator_);
    if (inBits) label += T(" бит");
    if (RadioButton_Symbols->isChecked() && CheckBox_NULL->isChecked())
        label += QStringLiteral(" + ") + Edit_Symbols_Count->text();
    if (RadioButton_Random->isChecked() && !shown(RadioButton_Number))
        label += QStringLiteral(" + ") + Edit_Random->text();
    Label_Size_Value->setText(label);

    if (!std::isfinite(estimate)) return 0;
    if (inBits) estimate = std::ceil(estimate / 8);
    if (estimate >= 9223372036854775807.0) return INT64_MAX;
    if (estimate <= -9223372036854775807.0) return INT64_MIN;
    return std::int64_t(estimate);
}

// ---------------------------------------------------------------- block list

void TForm_Main::setListColour(bool white) {
    QPalette pal = StringGrid_Blocks->palette();
    const QColor colour = white ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0);
    // This runs at each move of the pointer over the list, so an unchanged colour must not cause a
    // new palette and a repaint.
    if (pal.color(QPalette::Base) == colour) return;
    pal.setColor(QPalette::Base, colour);
    StringGrid_Blocks->setPalette(pal);
}

namespace {

// A tooltip shows text that looks like markup as markup; a block's line is
// shown as it is written, its blanks kept, and wrapped as a plain line is.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // The escaping turns "<" into "&lt;", so the tooltip prints the sign instead of reading a tag.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

// The focus follows the pointer: `enter` is true over the list and false over the groups or the
// bare window. The colour and the tooltip are kept in step with it.
void TForm_Main::vStringGrid_Blocks(bool enter) {
    const QString tip = plainToolTip(blockModel->rowText(currentRow_));
    if (!StringGrid_Blocks->hasFocus() && enter) {
        StringGrid_Blocks->setToolTip(tip);
        // This sends FocusIn, and eventFilter calls this method again from inside; the list then
        // has the focus, so that call skips this branch.
        StringGrid_Blocks->setFocus();
        setListColour(true);
    }
    if (StringGrid_Blocks->hasFocus() && !enter) {
        // The focus goes to the group, not to a control in it, so leaving the list puts no cursor
        // into an edit box.
        GroupBox_Blocks->setFocus();
        setListColour(false);
    }
    // Also covers a list that had the focus already, from the keyboard or a row change, and gives
    // it the tooltip of the present row.
    if (StringGrid_Blocks->hasFocus() && enter) {
        setListColour(true);
        StringGrid_Blocks->setToolTip(tip);
    }
}

// Puts the block of a row into the panels. It does not move the row: the callers set currentRow_
// right after it.
void TForm_Main::StringGrid_BlocksSelectCell(int row) {
    const CommandScope scope(*this);
    if (asBlocks_.counters().iBlocks_Count <= 0) return;
    // A free slot, such as the blank row of an empty table, leaves the panels as they are.
    if (row < 0 || row >= kTableSlots || asBlocks_.slot(row).isFree()) return;
    // A copy, so the type and the record stay together while the reactions of the panels run.
    const Block block = asBlocks_.slot(row);
    // The type must come first: choosing it clears the values that the next line fills in.
    vSet_Type(block.type);
    vSet_Data(block.record);
    vStringGrid_Blocks(true);
}

// The position box is told the row, and its change runs Edit_PositionChange with a full refresh.
// When the box shows this row already nothing happens, and that ends the chain.
void TForm_Main::StringGrid_BlocksClick() { setEditText(Edit_Position, QString::number(currentRow_)); }

void TForm_Main::onViewRowChanged(int row) {
    const CommandScope scope(*this);
    // Row changes made by setGridRow, or by a reset of the model, are no choice of the user and
    // are skipped.
    if (syncingView_ || row == currentRow_) return;
    StringGrid_BlocksSelectCell(row);
    // Set before the position box is written, since the refresh this causes compares rows with
    // currentRow_.
    currentRow_ = row;
    StringGrid_BlocksClick();
}

void TForm_Main::setGridRow(int row) {
    // Holds for an empty table as well, where the one blank row makes 0 both ends of the range.
    row = std::clamp(row, 0, rowCount() - 1);
    const bool changed = row != currentRow_;
    if (changed) {
        // Only a change of row loads the panels. A caller that needs the block of the row already
        // current has to load it itself, as loadAlgorithm does.
        StringGrid_BlocksSelectCell(row);
        currentRow_ = row;
    }
    // Keeps onViewRowChanged out while the view is moved, or it would handle the same change a
    // second time.
    syncingView_ = true;
    const QModelIndex index = blockModel->index(currentRow_, 0);
    StringGrid_Blocks->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    StringGrid_Blocks->scrollTo(index);
    syncingView_ = false;
    // Comes last, with row and view in agreement: the position box starts a refresh that calls
    // this method again, finds the row unchanged and stops.
    if (changed) StringGrid_BlocksClick();
}

void TForm_Main::vStringGrid_Clear() {
    // Goes back to the first row before the rows vanish. A later setGridRow to another row then
    // counts as a change and loads that row's block.
    if (currentRow_ > 0) {
        StringGrid_BlocksSelectCell(0);
        currentRow_ = 0;
    }
    // The reset of the model can move the view's current row, which must not be taken for a click.
    syncingView_ = true;
    blockModel->clearRows();
    syncingView_ = false;
}

// Brings list, counters, panels and buttons in line with the table; it has to follow each change
// of the table. `row` is the row to stand on afterwards and may lie outside the table, since
// setGridRow brings it back in.
void TForm_Main::vForm_Refresh(int row) {
    const CommandScope scope(*this);
    vStringGrid_Clear();
    syncingView_ = true;
    // The new number of rows must be known before setGridRow, which clamps to it.
    blockModel->rebuild();
    syncingView_ = false;
    // Counts blocks and cycles anew for the tests below. Button_CreateClick and Button_BlockClick
    // read the same counters.
    asBlocks_.vData_Cycle_Count();
    setGridRow(row);

    const CycleCounters& c = asBlocks_.counters();
    const bool any = c.iBlocks_Count > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit_Position, RadioButton_Add_Begin, RadioButton_Add_End,
                                                      RadioButton_Edit, RadioButton_Delete, Button_Save,
                                                      Button_Print, Button_Clear})
        w->setVisible(any);
    // During a run vBlock_Interface decides about this button, which has to stay hidden under
    // "Отмена".
    if (!runInProgress()) Button_Create->setVisible(any);
    QRadioButton* cycleEnd = typeRadios[kTypeCycleEnd];
    // With no open cycle there is nothing to end. If the choice was checked it is taken back, and
    // then no type is chosen at all.
    if (c.iCycles_Open < 1) {
        cycleEnd->setEnabled(false);
        setRadioChecked(cycleEnd, false);
    } else {
        cycleEnd->setEnabled(true);
    }
    // Up and minus have no use on the first row, down and plus none on the last. With a single row
    // 0 is both, and all four are hidden.
    const int p = positionValue();
    const int rows = rowCount();
    Button_Up->setVisible(p > 0);
    Button_Down->setVisible(p < rows - 1);
    Button_Minus->setVisible(p != 0);
    Button_Plus->setVisible(p != rows - 1);

    // If the box still shows another number, this starts one more refresh, in which box and row
    // agree and the buttons are set by the right position.
    StringGrid_BlocksClick();
}

int TForm_Main::positionValue() const {
    bool ok = false;
    const int p = Edit_Position->text().toInt(&ok);
    // A text that is no whole number counts as row 0.
    return ok ? p : 0;
}

void TForm_Main::Edit_PositionChange() {
    const CommandScope scope(*this);
    const int last = rowCount() - 1;
    vEdit_Check(Edit_Position, 0, last);
    deleteSeparators(Edit_Position);
    // Read only now, because the check may have put the old text back and the separators may be
    // gone.
    const std::string text = toCore(Edit_Position->text());
    if (iIs_Number(text, 0, last, separator_)) {
        const Extended value = dString_To_Float(text, separator_, [](const Message&) {});
        // While the window is disabled vEdit_Check does nothing, so the row is held in range here
        // too.
        vForm_Refresh(std::clamp(int(value), 0, last));
    }
    i64Get_Size();
}

void TForm_Main::Button_MinusClick() {
    const int p = positionValue();
    // Only the box is written. Its change runs Edit_PositionChange, which moves the list and loads
    // the block, just as a typed number does.
    if (p > 0) setEditText(Edit_Position, QString::number(p - 1));
}

void TForm_Main::Button_PlusClick() {
    const int p = positionValue();
    if (p < rowCount()) setEditText(Edit_Position, QString::number(p + 1));
}

// ---------------------------------------------------------------- table edits

// The caption of the blocks group is made from the current file and the
// modified mark, each kept on its own: a "*" or "(" in a file name is no mark.
void TForm_Main::showBlocksCaption() {
    // Made anew each time: the plain caption, the path in brackets if there is one, then "*" for
    // changes, as in "(a.vrl)*".
    QString caption = blocksCaption();
    const QString path = hintOf(GroupBox_Blocks);
    if (!path.isEmpty()) caption += T(" (") + path + T(")");
    if (modified_) caption += QLatin1Char('*');
    // "&" would mark a shortcut key in a group's caption.
    GroupBox_Blocks->setTitle(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TForm_Main::setAlgorithmFile(const QString& path) {
    // To be called only once the table and the file agree, after a successful save or load,
    // because it takes the modified mark away.
    GroupBox_Blocks->setProperty(kHint, path);
    modified_ = false;
    showBlocksCaption();
}

void TForm_Main::markModified() {
    modified_ = true;
    showBlocksCaption();
}

void TForm_Main::vData_Clear() {
    asBlocks_.clear();
    vStringGrid_Clear();
    vForm_Refresh(0);
    // The path stays, so a later save goes into the same file. Without a file, clearing alone
    // marks nothing.
    if (!hintOf(GroupBox_Blocks).isEmpty()) markModified();
}

void TForm_Main::vData_Add(int position) {
    const Block block{asGet_Type(), asGet_Data()};
    if (!isStorable(block)) return;
    if (asBlocks_.isFull()) {
        MessageBox::error(this, fromCore(tableFullText()));
        return;
    }
    const int at = std::clamp(position, 0, asBlocks_.usedCount());
    if (!asBlocks_.insert(at, block)) return;
    rangesAfterInsert(asBlocks_, at);
    vForm_Refresh(at);
    markModified();
}

void TForm_Main::vData_Edit(int position) {
    const Block block{asGet_Type(), asGet_Data()};
    if (!isStorable(block)) return;
    // A refused replacement leaves list and modified mark untouched.
    if (!asBlocks_.replace(position, block)) return;
    vForm_Refresh(position);
    markModified();
}

void TForm_Main::vData_Delete(int position) {
    int row = std::max(0, position - 1);
    if (asBlocks_.counters().iBlocks_Count > 0 && position >= 0 && position < asBlocks_.usedCount()) {
        row = asBlocks_.remove(position);
        rangesAfterRemove(asBlocks_, position);
    }
    vForm_Refresh(row);
    markModified();
}

void TForm_Main::Button_UpClick() {
    const CommandScope scope(*this);
    const int p = positionValue();
    if (p <= 0 || !asBlocks_.swap(p, p - 1)) return;
    rangesAfterSwap(asBlocks_, p, p - 1);
    vForm_Refresh(p - 1);
    markModified();
}

void TForm_Main::Button_DownClick() {
    const CommandScope scope(*this);
    const int p = positionValue();
    if (p < 0 || !asBlocks_.swap(p, p + 1)) return;
    rangesAfterSwap(asBlocks_, p, p + 1);
    vForm_Refresh(p + 1);
    markModified();
}

void TForm_Main::Button_ClearClick() {
    if (MessageBox::ask(this, T("Подтверждение стирания алгоритма."), T("Продолжить?"))) vData_Clear();
}

void TForm_Main::Button_BlockClick() {
    const CommandScope scope(*this);
    const auto refuse = [this](const char* text) { MessageBox::error(this, T(text)); };
    if (!RadioButton_Delete->isChecked()) {
        if (asGet_Type().empty()) return refuse("Тип данных не выбран. Обработка блока отменена.");
        const bool cycle = typeRadios[kTypeCycleBegin]->isChecked() || typeRadios[kTypeCycleEnd]->isChecked();
        const auto fills = fillChoices();
        const bool method = std::any_of(fills.begin(), fills.end(), [](QRadioButton* r) { return r->isChecked(); });
        if (!cycle && !method) return refuse("Метод заполнения не выбран. Обработка блока отменена.");
        const bool action = RadioButton_Add->isChecked() || RadioButton_Add_Begin->isChecked() ||
                            RadioButton_Add_End->isChecked() || RadioButton_Edit->isChecked();
        if (!action) return refuse("Способ обработки блока не выбран. Обработка блока отменена.");
        if (RadioButton_Iteration->isChecked()) {
            const char* direction = "Неверная комбинация перебора (возможно, шаг имеет неверный знак). "
                                    "Обработка блока отменена.";
            if (toFloat(Edit_Iteration_Begin) == toFloat(Edit_Iteration_End))
                return refuse("Начальное и конечное число равны. Обработка блока отменена.");
            if (toFloat(Edit_Iteration_Step) == 0) return refuse("Шаг равен 0. Обработка блока отменена.");
            if (toFloat(Edit_Iteration_Begin) < toFloat(Edit_Iteration_End) && toFloat(Edit_Iteration_Step) < 0)
                return refuse(direction);
            if (toFloat(Edit_Iteration_Begin) > toFloat(Edit_Iteration_End) && toFloat(Edit_Iteration_Step) > 0)
                return refuse(direction);
        }
        if (const char* refusal = extras_->refusal()) return refuse(refusal);
        if (RadioButton_Symbols->isChecked()) {
            const std::string symbols = toCore(Edit_Symbols->text());
            if (symbols.empty()) return refuse("Символ/строка пустая. Обработка блока отменена.");
            if (symbols.find(kSeparator) != std::string::npos)
                return refuse("Символ/строка содержит в себе сепаратор (;;;). Обработка блока отменена.");
            // The reader splits a record at every ";", so a single one would
            // shift the values of the block when it is read back.
            if (symbols.find(';') != std::string::npos)
                return refuse("Символ/строка содержит в себе символ ';'. Обработка блока отменена.");
        }
    }

    asBlocks_.vData_Cycle_Count();
    const int count = asBlocks_.counters().iBlocks_Count;
    if (RadioButton_Add->isChecked())
        vData_Add(count <= 0 ? 0 : currentRow_ + 1);
    else if (RadioButton_Add_Begin->isChecked())
        vData_Add(0);
    else if (RadioButton_Add_End->isChecked())
        vData_Add(count);
    else if (RadioButton_Edit->isChecked()) {
        if (count > 0) vData_Edit(currentRow_);
    } else if (RadioButton_Delete->isChecked()) {
        if (count > 0) vData_Delete(currentRow_);
    }
}

// ---------------------------------------------------------------- algorithm file

bool TForm_Main::saveTo(const QString& path) {
    // The failure is shown here; the callers use the result only to decide whether the window may
    // count as saved.
    const SaveResult result = saveAlgorithmFile(toPath(path), asBlocks_.blocks());
    if (!result.ok) MessageBox::show(this, result.error);
    return result.ok;
}

void TForm_Main::Button_SaveClick() {
    const QString current = hintOf(GroupBox_Blocks);
    // A table that came from a file, or was saved once, goes back there without a question.
    if (current.contains(QStringLiteral(".vrl"))) {
        if (saveTo(current)) setAlgorithmFile(current);
        return;
    }
    QString name = FileDialog::getSaveFileName(this, algorithmFileFilter(), T("Сохранить алгоритм"));
    if (name.isEmpty()) return;
    // Completed before the test for an existing file, so the question is about the file that will
    // really be written.
    if (!name.endsWith(QStringLiteral(".vrl"))) name += QStringLiteral(".vrl");
    // The dialog is told not to ask about existing files, so this is the one question.
    if (QFileInfo::exists(name) &&
        !MessageBox::ask(this, T("Внимание."), T("Файл ") + name + T(" существует. Переписать?")))
        return;
    // A failed save leaves the old path and the modified mark in place.
    if (!saveTo(name)) return;
    setAlgorithmFile(name);
}

void TForm_Main::Button_LoadClick() {
    const QString name = FileDialog::getOpenFileName(this, algorithmFileFilter(), T("Загрузить алгоритм"));
    // The dialog was cancelled.
    if (name.isEmpty()) return;
    loadAlgorithm(name);
}

bool TForm_Main::loadAlgorithm(const QString& name) {
    const CommandScope scope(*this);
    // Read first: a file that cannot be read leaves the table as it was.
    const LoadResult result = loadAlgorithmFile(toPath(name));
    // Nothing has been touched yet, so the present algorithm and its file name stay.
    if (!result.ok) {
        MessageBox::show(this, result.error);
        return false;
    }
    // Leaves the old rows while their blocks still exist.
    setGridRow(0);
    vData_Clear();
    asBlocks_.assign(result.text.blocks);
    // After vData_Clear, which marks a change when a file was open; this names the new file and
    // takes the mark away.
    setAlgorithmFile(name);
    // Either separator counts: "C:/a/Test.vrl" gives "Test.vrl", and the line below takes off the
    // last four characters, leaving "Test". A name without a folder is kept whole, because the
    // failed search gives -1 and 1 is added.
    QString base = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    base.chop(4);
    // The output file gets the name the box shows: a name 1251 cannot hold
    // stays out of the box, which keeps its name.
    const bool nameTaken = canHoldIn1251(base);
    if (nameTaken) Edit_Name->setText(base);
    vForm_Refresh(0);
    // Row 0 was current all along, so the refresh saw no change of row and loaded nothing. This
    // puts the first block into the panels.
    StringGrid_BlocksSelectCell(0);
    // Shown last, so the user sees the loaded table behind the messages.
    for (const Message& notice : result.text.notices) MessageBox::show(this, notice);
    if (!nameTaken)
        MessageBox::show(this, T("Внимание."),
                         T("Имя «") + base + T("» нельзя записать в кодировке Windows-1251: имя файла осталось «") +
                             Edit_Name->text() + T("»."),
                         Icon::Warning);
    return true;
}

// ---------------------------------------------------------------- dropped files

void TForm_Main::dropAlgorithm(QDropEvent* event) {
    const QString path = droppedAlgorithm(event->mimeData());
    // The table is in use during a run, so a drop is then ignored.
    if (run_ || path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop is over, so the source of the drag is not kept
    // waiting by the question or a message.
    QTimer::singleShot(0, this, [this, path] { openDropped(path); });
}

// With unsaved changes, asks whether to save them and saves on "Да";
// true when the answer was "Да".
bool TForm_Main::offerSave() {
    if (!modified_ ||
        !MessageBox::ask(this, T("Внимание."), T("Сохранить изменения в файле ") + hintOf(GroupBox_Blocks) + T("?")))
        return false;
    // The answer does not tell how the save went. A caller that needs to know looks at modified_,
    // which a successful save clears.
    Button_SaveClick();
    return true;
}

void TForm_Main::openDropped(const QString& path) {
    // Asked again, because a run can start between the drop and this delayed call.
    if (run_) return;
    // Changes the save did not keep (it failed, or its dialog was closed) stay in the window.
    if (offerSave() && modified_) return;
    // Reached with nothing to save, after a successful save, or when the user chose not to save;
    // the old table is then given up.
    loadAlgorithm(path);
}

// ---------------------------------------------------------------- generation

void TForm_Main::vBlock_Interface(bool lock) {
    for (QGroupBox* g : {GroupBox_Types, GroupBox_Fills, GroupBox_Actions, GroupBox_Blocks, GroupBox_File,
                         GroupBox_Others})
        g->setEnabled(!lock);
    // The two buttons share one place, so one goes as the other comes.
    Button_Create->setVisible(!lock);
    Button_Cancel->setVisible(lock);
    // It is a child of the window and overlaps the file group, so it must lie above it to be
    // clicked.
    if (lock) Button_Cancel->raise();
}

void TForm_Main::Button_CreateClick() {
    // Events are handled during a run, so this method can be entered again before the first call
    // has returned.
    if (run_) return;
    RunOptions options;
    options.directory = toPath(programDirectory_);
    // The settings are copied into the options here, so the run does not read the controls.
    options.name = toCore(Edit_Name->text());
    options.extension = toCore(Edit_Extension->text());
    options.rewrite = CheckBox_Rewrite->isChecked();
    options.crcBegin = CheckBox_CRC32_Begin->isChecked();
    options.crcEnd = CheckBox_CRC32_End->isChecked();
    options.nullTerminator = CheckBox_NULL->isChecked();
    options.recordNumbers = CheckBox_String_Number->isChecked();

    // The file always goes into the output folder: a name or extension that
    // would lead elsewhere is refused once the run's own checks would pass.
    const CycleCounters& c = asBlocks_.counters();
    // When one of these conditions fails, the checks of names below stay silent and the run itself
    // says why it does not start.
    const bool runStarts = c.iBlocks_Count > 0 && c.iCycles_Begin == c.iCycles_End && !options.name.empty() &&
                           !options.extension.empty();
    // The file gets exactly the name the boxes show, or none.
    for (const QLineEdit* edit : {Edit_Name, Edit_Extension}) {
        if (runStarts && !canHoldIn1251(edit->text())) {
            MessageBox::error(this, T("Имя «") + edit->text() +
                                        T("» нельзя записать в кодировке Windows-1251. Создание файла отменено."));
            return;
        }
    }
    // Both signs are refused on every platform, so an algorithm gives the same answer everywhere.
    const auto hasSeparator = [](const std::string& s) { return s.find_first_of("/\\") != std::string::npos; };
    if (runStarts && (hasSeparator(options.name) || hasSeparator(options.extension))) {
        const QString folder = usersOutputFolder_ ? T("папке ") + QDir::toNativeSeparators(programDirectory_)
                                                  : T("папке программы");
        MessageBox::error(this, T("Имя и расширение файла не могут содержать символы ''/'' и ''\\'': файл "
                                  "создаётся в ") + folder + T(". Создание файла отменено."));
        return;
    }

    // The run is a local object and uses this window for messages, progress, events and locking,
    // through the methods below.
    GenerationRun run(asBlocks_, std::move(options), *this);
    run_ = &run;
    // Returns when the run has ended or was cancelled. In between, processPending lets the window
    // react.
    run.execute();
    // Cleared while the object still exists. Cancelling, closing and dropping test this pointer
    // and must not find a finished run.
    run_ = nullptr;
    // A close was asked for during the run and refused then. It is repeated from the event loop,
    // once this method has returned.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TForm_Main::Button_CancelClick() {
    // Only asks the run to stop; the interface is unlocked by the run through lockInterface.
    if (run_) run_->cancel();
}

void TForm_Main::showMessage(const Message& message) { MessageBox::show(this, message); }
// Values outside 0 to 100 are held at the ends, since a progress bar ignores a value out of its
// range.
void TForm_Main::setBlockProgress(int percent) { ProgressBar_Block->setValue(std::clamp(percent, 0, 100)); }
void TForm_Main::setFileProgress(int percent) { ProgressBar_File->setValue(std::clamp(percent, 0, 100)); }
// This is what lets "Отмена", a close and repainting work during a run, and why other commands
// have to test run_.
void TForm_Main::processPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
void TForm_Main::lockInterface(bool locked) { vBlock_Interface(locked); }

// ---------------------------------------------------------------- window events

void TForm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!centred_) {
        centred_ = true;
        fitToScreen();
        keepOnScreen(true);
        if (QWindow* w = windowHandle())
            connect(w, &QWindow::screenChanged, this, [this] {
                fitToScreen();
                keepOnScreen(false);
            });
        // Focus that moves to a control out of view (Tab, Enter on a button
        // that focuses another) scrolls it into view.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (scroller_ && now && content_->isAncestorOf(now)) {
                // The whole control, not only an edit box's cursor.
                const QRect place(now->mapTo(content_, QPoint(0, 0)), now->size());
                scroller_->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1,
                                         place.height() / 2 + 1);
            }
        });
    }
    if (!activated_) {
        activated_ = true;
        // Once the window is on the screen: what the activation shows (a
        // message about the settings file) then stands over the window, and
        // no box's event loop runs inside the showing of the window.
        activationPending_ = true;
        QTimer::singleShot(0, this, &TForm_Main::activate);
    }
}

void TForm_Main::activate() {
    if (!std::exchange(activationPending_, false)) return;
    // Once on the screen its frame is known (a window manager adds it after
    // the window is mapped): the window fits again with it.
    fitToScreen();
    keepOnScreen(false);
    emit firstActivated();
}

void TForm_Main::fitToScreen() {
    QScreen* s = screen();
    if (!s) return;
    if (s != watchedScreen_) {
        // The free area of the screen the window is on (a panel added, the
        // display switched to another mode).
        disconnect(screenArea_);
        watchedScreen_ = s;
        screenArea_ = connect(s, &QScreen::availableGeometryChanged, this, [this] {
            fitToScreen();
            keepOnScreen(false);
        });
    }
    const QSize design(S(1957), S(972));
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = s->availableGeometry().size() - frame;
    if (design.width() <= room.width() && design.height() <= room.height()) {
        // The window as designed, its controls its own children.
        if (scroller_) {
            moveControls(content_, this);
            delete std::exchange(scroller_, nullptr);
            content_ = nullptr;
        }
        setFixedSize(design);
        return;
    }
    if (!scroller_) {
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("Form_Content"));
        content_->setFixedSize(design);
        content_->setMouseTracking(true);  // the bare window's pointer reaction
        content_->installEventFilter(this);
        moveControls(this, content_);
        scroller_ = new QScrollArea(this);
        scroller_->setObjectName(QStringLiteral("ScrollArea_Form"));
        scroller_->setFrameShape(QFrame::NoFrame);
        scroller_->setFocusPolicy(Qt::NoFocus);
        scroller_->setWidget(content_);
        scroller_->setGeometry(rect());
        scroller_->show();
    }
    // A bar across takes height from the view and a bar down takes width:
    // each may call for the other.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    bool across = design.width() > room.width(), down = design.height() > room.height();
    for (int k = 0; k < 2; ++k) {
        down = design.height() + (across ? bar : 0) > room.height();
        across = design.width() + (down ? bar : 0) > room.width();
    }
    setFixedSize(std::min(design.width() + (down ? bar : 0), room.width()),
                 std::min(design.height() + (across ? bar : 0), room.height()));
    scroller_->setGeometry(rect());
}

// Moves the window's controls between the window and the scroll area's
// content, in their order and with their own visibility.
void TForm_Main::moveControls(QWidget* from, QWidget* to) {
    const QObjectList children = from->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w == scroller_) continue;
        const bool hidden = w->isHidden();
        w->setParent(to);
        w->setVisible(!hidden);
    }
}

// Centred on the screen's free area, or where it is; its caption and its
// left edge stay on the screen, and as much of the rest as the screen holds.
void TForm_Main::keepOnScreen(bool centre) {
    QScreen* s = screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    QRect frame = frameGeometry();
    if (centre) frame.moveCenter(area.center());
    frame.moveLeft(std::max(std::min(frame.left(), area.right() + 1 - frame.width()), area.left()));
    frame.moveTop(std::max(std::min(frame.top(), area.bottom() + 1 - frame.height()), area.top()));
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void TForm_Main::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (scroller_) scroller_->setGeometry(rect());
}

void TForm_Main::closeEvent(QCloseEvent* event) {
    // A close that comes before the activation ran: the settings are applied
    // first, so what is stored is never the design state in their place.
    activate();
    // The run is still working inside Button_CreateClick and uses this window, so the close is put
    // off: the run is told to stop, and the flag makes it close afterwards.
    if (run_) {
        closeAfterRun_ = true;
        run_->cancel();
        event->ignore();
        return;
    }
    // The answer decides about saving only, and the close goes on after it.
    offerSave();
    // The controls still hold their values here, so the shell can store them before the window
    // goes.
    emit closeQueried();
    event->accept();
}

void TForm_Main::mouseMoveEvent(QMouseEvent* event) {
    // The pointer is on the bare window, outside the list, so the list gives up the focus.
    vStringGrid_Blocks(false);
    QWidget::mouseMoveEvent(event);
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == StringGrid_Blocks->viewport())
            vStringGrid_Blocks(true);
        else if (qobject_cast<QGroupBox*>(watched) || (content_ && watched == content_))
            vStringGrid_Blocks(false);
        break;
    case QEvent::FocusIn:
        if (watched == StringGrid_Blocks) vStringGrid_Blocks(true);
        break;
    case QEvent::FocusOut:
        if (watched == StringGrid_Blocks) setListColour(false);
        break;
    case QEvent::MouseButtonRelease:
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->selectAll();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vertulan
