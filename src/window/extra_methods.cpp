#include "window/extra_methods.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithm/block.h"
#include "algorithm/computed_ranges.h"
#include "core/cp1251.h"
#include "core/text.h"
#include "generator/checksum.h"
#include "generator/program.h"
#include "window/controls.h"
#include "window/text_bridge.h"

namespace vertulan {
namespace {

QRect place(const DesignPlace& p) { return ui::D(p.x, p.y, p.width, p.height); }

// With the chooser shown, the radio button keeps only its indicator, and the
// chooser stands where its caption stood.
constexpr DesignPlace kIndicatorPlace{16, 256, 26, 26};
constexpr DesignPlace kChooserPlace{48, 253, 168, 30};

constexpr Extended kWideMin = -9223372036854775808.0L, kWideMax = 18446744073709551615.0L;

bool whole(Extended v, Extended lo, Extended hi) { return integral(v) && lo <= v && v <= hi; }

// Integer types count in whole numbers: a fractional start or step would be
// cut at every value. MOD and DIV (boxes 2 and 3, NaN when empty) make a
// carrying counter of an integer type, whose start and step are any whole
// numbers of 64 bits.
const char* refuseCounter(const TypeEntry& type, const MethodNumber& number) {
    const bool integer = type.kind == ValueKind::SignedInt || type.kind == ValueKind::UnsignedInt;
    const Extended mod = number(2), div = number(3);
    if (!std::isnan(mod) || !std::isnan(div)) {
        if (!integer)
            return "Модуль и делитель счётчика задаются только для целого типа данных. Обработка блока отменена.";
        if (!whole(number(0), kWideMin, kWideMax) || !whole(number(1), kWideMin, kWideMax))
            return "Начало и шаг счётчика с модулем или делителем должны быть целыми числами от "
                   "-9223372036854775808 до 18446744073709551615. Обработка блока отменена.";
        if (!std::isnan(mod) && !whole(mod, 0, kWideMax))
            return "Модуль счётчика должен быть целым числом от 0 до 18446744073709551615 (0 - без модуля). "
                   "Обработка блока отменена.";
        if (!std::isnan(div) && !whole(div, 1, kWideMax))
            return "Делитель счётчика должен быть целым числом от 1 до 18446744073709551615. "
                   "Обработка блока отменена.";
        return nullptr;
    }
    if (integer && (!integral(number(0)) || !integral(number(1))))
        return "Начало и шаг счётчика должны быть целыми числами для целого типа данных. "
               "Обработка блока отменена.";
    // A start typed beside a MOD or DIV since taken away.
    if (!(type.minimum <= number(0) && number(0) <= type.maximum))
        return "Начало счётчика без модуля и делителя должно лежать в пределах типа данных. "
               "Обработка блока отменена.";
    return nullptr;
}

// The last valid text of a box taken as typed.
constexpr const char* kLastText = "vertulanLastText";

// What a block number's box may hold: digits up to 2147483647, nothing (while
// typed), or the mark of a block that was deleted.
bool blockNumberText(const QString& text) {
    if (text.isEmpty() || text == fromCore(deletedBlockMark())) return true;
    if (text.size() > 10) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return text.toLongLong() <= 2147483647LL;
}

// A whole number of 64 bits with its sign, or a sign or nothing while typed.
bool wholeText(const QString& text) {
    if (text.isEmpty() || text == u"-" || text == u"+") return true;
    bool ok = false;
    text.toLongLong(&ok);
    return ok && text.front() != u' ' && text.back() != u' ';
}

// The numbers of a range's boxes, or nothing where one is not a number.
std::optional<long long> blockNumber(const std::string& text) {
    const QString t = fromCore(text);
    if (t.isEmpty() || t == fromCore(deletedBlockMark()) || !blockNumberText(t)) return std::nullopt;
    return t.toLongLong();
}

const char* refuseRange(const std::string& from, const std::string& to) {
    if (from == deletedBlockMark() || to == deletedBlockMark())
        return "Блок диапазона удалён: укажите диапазон блоков заново. Обработка блока отменена.";
    const std::optional<long long> a = blockNumber(from), b = blockNumber(to);
    if (!a || !b) return "Диапазон блоков задаётся номерами блоков. Обработка блока отменена.";
    if (*a > *b) return "Начало диапазона блоков стоит после его конца. Обработка блока отменена.";
    return nullptr;
}

// A checksum: its algorithm fits the type's width, its range is two block numbers in order.
const char* refuseChecksum(const TypeEntry& type, const std::vector<std::string>& texts) {
    const ChecksumAlgorithm* a = findChecksum(texts.at(0));
    if (!a || a->width != type.width)
        return "Алгоритм контрольной суммы не подходит типу данных. Обработка блока отменена.";
    return refuseRange(texts.at(1), texts.at(2));
}

// A length: its range, and a whole number to add.
const char* refuseLength(const TypeEntry&, const std::vector<std::string>& texts) {
    if (const char* r = refuseRange(texts.at(0), texts.at(1))) return r;
    const QString add = fromCore(texts.at(2));
    bool ok = false;
    add.toLongLong(&ok);
    if (!ok) return "Добавка к длине должна быть целым числом. Обработка блока отменена.";
    return nullptr;
}

// A period of 0 has no signal; the other values are checked as they are typed.
const char* refuseFunction(const TypeEntry&, const MethodNumber& number) {
    if (number(2) == 0) return "Период функции не может быть равен 0. Обработка блока отменена.";
    return nullptr;
}

// f(t) of the shape with index `shape` (the order of the choice's items).
double shapeValue(int shape, double t) {
    switch (shape) {
    case 1: return t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4;  // треугольник
    case 2: return t < 0.5 ? 1 : -1;                                       // меандр
    case 3: return t < 0.5 ? 2 * t : 2 * t - 2;                            // пила
    default: return std::sin(2 * M_PI * t);                                 // синус
    }
}

// One period of the signal as the block writes it, k from 0 to PERIOD: the
// shape at its phase, upside down for a negative amplitude, backwards for a
// negative period, with the noise as a fixed scatter of its size against the
// amplitude; the zero line of the shape across. Offset and scale are left
// out: the picture shows the form, the boxes give the numbers.
void drawFunction(QPainter& painter, const QRectF& area, const PictureValues& v) {
    const auto number = [&](std::size_t i) { return i < v.numbers.size() ? double(v.numbers[i]) : 0.0; };
    const double amplitude = number(0), period = number(2), phase = number(3), noise = number(4);
    const QPalette palette;
    painter.fillRect(area, palette.color(QPalette::Base));
    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    const QRectF inner = area.adjusted(3, 4, -3, -4);
    const double middle = inner.center().y(), half = inner.height() / 2;
    painter.setPen(QPen(palette.color(QPalette::Midlight), 1, Qt::DashLine));
    painter.drawLine(QPointF(inner.left(), middle), QPointF(inner.right(), middle));
    if (!std::isfinite(period) || period == 0 || !std::isfinite(amplitude)) return;
    const double scale = amplitude == 0 ? 0 : (amplitude > 0 ? 1 : -1);
    const double spread = amplitude == 0 ? (noise > 0 ? 0.3 : 0) : std::min(0.35, noise / std::fabs(amplitude));
    const double turn = std::isfinite(phase) ? phase / 360 : 0;
    const int steps = std::max(8, int(inner.width()));
    QPainterPath path;
    std::uint32_t scatter = 12345;
    for (int i = 0; i <= steps; ++i) {
        const double x = double(i) / steps;
        double t = (period > 0 ? x : -x) + turn;
        t -= std::floor(t);
        double y = scale * shapeValue(v.choice, t);
        if (spread > 0) {
            scatter = scatter * 1664525u + 1013904223u;
            y += spread * (double(scatter >> 8) / double(1u << 24) * 2 - 1);
        }
        y = std::clamp(y / (1 + spread), -1.0, 1.0);
        const QPointF p(inner.left() + x * inner.width(), middle - y * half);
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 1.5));
    painter.drawPath(path);
}

}  // namespace

// The picture of a method, drawn by its `picture` from its current values.
class MethodPicture : public QWidget {
public:
    MethodPicture(const ExtraMethods& owner, int method, QWidget* parent)
        : QWidget(parent), owner_(owner), method_(method) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        owner_.methods_[size_t(method_)].picture(painter, QRectF(rect()), owner_.pictureValues(method_));
    }

private:
    const ExtraMethods& owner_;
    int method_;
};

const std::vector<ExtraMethod>& extraMethods() {
    static const std::vector<ExtraMethod> methods{
        // The counter: one value each time the block runs, start + step * k.
        // Its boxes stand where the string of symbols stands, which the types
        // that count never show.
        {FillMethod::Counter,
         "RadioButton_Counter",
         "Счётчик",
         {
             {"Label_Counter_Begin", "с", {222, 260, 24, 24}, "Edit_Counter_Begin", "0", {250, 253, 170, 30},
              BoxCheck::TypeRangeOrWide, true},
             {"Label_Counter_Step", "шагом", {48, 296, 168, 24}, "Edit_Counter_Step", "1", {222, 292, 198, 30},
              BoxCheck::AnyNumber, true},
             // A carrying counter: floor((start + k * step) / DIV) mod MOD.
             {"Label_Counter_Mod", "модуль", {426, 260, 84, 24}, "Edit_Counter_Mod", "", {514, 253, 100, 30},
              BoxCheck::OptionalWhole, true, nullptr, false, "0"},
             {"Label_Counter_Div", "делитель", {426, 296, 84, 24}, "Edit_Counter_Div", "", {514, 292, 100, 30},
              BoxCheck::OptionalWhole, true, nullptr, false, "1"},
         },
         refuseCounter,
         nullptr,
         std::nullopt,
         nullptr,
         {0, 0, 0, 0},
         nullptr},
        // The signal: OFFSET + AMPLITUDE * f(k / PERIOD + PHASE / 360) + noise
        // on the block's k-th run. Its shape, amplitude and picture stand in
        // the first row, the other four boxes in the second; the labels are
        // the letters of that formula or short words, the tool tips say more.
        {FillMethod::Function,
         "RadioButton_Function",
         "Функция",
         {
             {"Label_Function_Amplitude", "A", {388, 260, 20, 24}, "Edit_Function_Amplitude", "1", {410, 253, 112, 30},
              BoxCheck::AnyNumber, true, "Амплитуда A: значение = C + A·f(t) + шум"},
             {"Label_Function_Offset", "C", {48, 296, 20, 24}, "Edit_Function_Offset", "0", {70, 292, 96, 30},
              BoxCheck::AnyNumber, true, "Смещение C: середина сигнала"},
             {"Label_Function_Period", "T", {174, 296, 20, 24}, "Edit_Function_Period", "100", {196, 292, 96, 30},
              BoxCheck::AnyNumber, true, "Период T: запусков блока на одно колебание, дробный тоже, не 0"},
             {"Label_Function_Phase", "фаза", {300, 296, 48, 24}, "Edit_Function_Phase", "0", {350, 292, 60, 30},
              BoxCheck::AnyNumber, true, "Фаза в градусах: t = дробная часть k/T + фаза/360"},
             {"Label_Function_Noise", "шум", {418, 296, 40, 24}, "Edit_Function_Noise", "0", {462, 292, 60, 30},
              BoxCheck::NonNegative, true, "Шум: стандартное отклонение нормального шума, 0 - без шума", true},
         },
         refuseFunction,
         nullptr,
         MethodChoice{"ComboBox_Function_Shape",
                      {"синус", "треугольник", "меандр", "пила"},
                      {222, 253, 160, 30},
                      "Форма сигнала f"},
         drawFunction,
         {530, 253, 84, 69},
         "Picture_Function"},
        // The checksum of the bytes of blocks FROM to TO: the algorithm in the
        // first row, the range in the second.
        {FillMethod::Checksum,
         "RadioButton_Checksum",
         "Контрольная сумма",
         {
             {"Label_Checksum_Algorithm", "алгоритм", {222, 260, 100, 24}, "Edit_Checksum_Algorithm", "",
              {330, 253, 284, 30}, BoxCheck::Algorithm, false},
             {"Label_Checksum_From", "блоков с", {48, 296, 168, 24}, "Edit_Checksum_From", "0",
              {222, 292, 160, 30}, BoxCheck::BlockNumber, false},
             {"Label_Checksum_To", "по", {390, 296, 50, 24}, "Edit_Checksum_To", "0", {444, 292, 170, 30},
              BoxCheck::BlockNumber, false},
         },
         nullptr,
         nullptr,
         std::nullopt,
         nullptr,
         {0, 0, 0, 0},
         nullptr,
         refuseChecksum, "Контр. сумма"},
        // The number of bytes of blocks FROM to TO plus ADD.
        {FillMethod::Length,
         "RadioButton_Length",
         "Длина",
         {
             {"Label_Length_From", "блоков с", {222, 260, 100, 24}, "Edit_Length_From", "0", {330, 253, 110, 30},
              BoxCheck::BlockNumber, false},
             {"Label_Length_To", "по", {448, 260, 40, 24}, "Edit_Length_To", "0", {492, 253, 122, 30},
              BoxCheck::BlockNumber, false},
             {"Label_Length_Add", "плюс", {48, 296, 168, 24}, "Edit_Length_Add", "0", {222, 292, 392, 30},
              BoxCheck::Whole, false},
         },
         nullptr,
         nullptr,
         std::nullopt,
         nullptr,
         {0, 0, 0, 0},
         nullptr,
         refuseLength},
    };
    return methods;
}

const std::vector<LaterControl>& extraStoredControls() {
    static const std::vector<LaterControl> controls = [] {
        std::vector<LaterControl> list;
        for (const ExtraMethod& m : extraMethods()) {
            list.push_back({m.radioName, "0"});
            if (m.choice) list.push_back({m.choice->name, m.choice->items.front()});
            for (const MethodBox& b : m.boxes) list.push_back({b.editName, b.text});
        }
        list.push_back({"CheckBox_Byte_Order", "0"});
        list.push_back({kBitFieldControls[0], kBitsWidthUntouched});
        list.push_back({kBitFieldControls[1], "0"});
        return list;
    }();
    return controls;
}

namespace {

// The byte order box: a click goes from the file's order to BE, then LE.
class ByteOrderBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Unchecked ? Qt::Checked
                      : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
    }
};

void captionByteOrder(QCheckBox& box) {
    const ByteOrder order = byteOrderOf(box);
    box.setText(T(order == ByteOrder::Big      ? "порядок BE"
                  : order == ByteOrder::Little ? "порядок LE"
                                               : "порядок файла"));
}

}  // namespace

QCheckBox* makeByteOrderBox(QWidget* fills) {
    auto* box = new ByteOrderBox(fills);
    box->setObjectName(QStringLiteral("CheckBox_Byte_Order"));
    box->setTristate(true);
    box->setGeometry(place(kByteOrderPlace));
    box->setFont(ui::uiFont(18, false));
    box->setToolTip(T("Порядок байтов блока: как у файла; BE - старшим байтом вперёд; LE - младшим байтом "
                      "вперёд, каким бы ни был порядок файла"));
    captionByteOrder(*box);
    QObject::connect(box, &QCheckBox::stateChanged, box, [box] { captionByteOrder(*box); });
    box->hide();
    return box;
}

std::string recordNumber(const std::string& text) { return asStr_Replace(text, ",", "."); }

ByteOrder byteOrderOf(const QCheckBox& box) {
    switch (box.checkState()) {
    case Qt::Checked: return ByteOrder::Big;
    case Qt::PartiallyChecked: return ByteOrder::Little;
    case Qt::Unchecked: break;
    }
    return ByteOrder::File;
}

void setByteOrder(QCheckBox& box, ByteOrder order) {
    const Qt::CheckState state = order == ByteOrder::Big      ? Qt::Checked
                                 : order == ByteOrder::Little ? Qt::PartiallyChecked
                                                              : Qt::Unchecked;
    if (box.checkState() != state) box.setCheckState(state);
}

ExtraMethods::ExtraMethods(FillPanelHost& host, QWidget* fills, const std::vector<ExtraMethod>& methods)
    : QObject(fills), host_(host), methods_(methods) {
    for (const ExtraMethod& m : methods_) {
        radios_.push_back(ui::makeRadio(fills, m.radioName, T(m.shown()), place(kChoicePlace)));
        radios_.back()->setAccessibleName(T(m.caption));
        Made made;
        if (m.choice) {
            made.choice = new QComboBox(fills);
            made.choice->setObjectName(QLatin1String(m.choice->name));
            made.choice->setGeometry(place(m.choice->place));
            made.choice->setFont(ui::uiFont(18, false));
            for (const char* item : m.choice->items) made.choice->addItem(T(item));
            if (m.choice->toolTip) made.choice->setToolTip(T(m.choice->toolTip));
        }
        for (const MethodBox& b : m.boxes) {
            made.labels.push_back(ui::makeLabel(fills, b.labelName, b.label, place(b.labelPlace)));
            QLineEdit* edit = ui::makeEdit(fills, b.editName, b.text, place(b.editPlace), b.text);
            edit->setProperty(kLastText, T(b.text));
            made.edits.push_back(edit);
            if (b.toolTip) {
                made.labels.back()->setToolTip(T(b.toolTip));
                made.edits.back()->setToolTip(T(b.toolTip));
                made.edits.back()->setAccessibleName(T(b.toolTip));
            }
            QComboBox* chooser = nullptr;
            if (b.check == BoxCheck::Algorithm) {
                // The box holds the name (its record piece and its setting);
                // the chooser in its place shows and sets it.
                chooser = new QComboBox(fills);
                chooser->setObjectName(QString::fromUtf8(b.editName).replace(u"Edit_"_qs, u"ComboBox_"_qs));
                chooser->setGeometry(place(b.editPlace));
                chooser->setFont(ui::uiFont(18, false));
                chooser->setAccessibleName(T(b.label));
            }
            made.choosers.push_back(chooser);
        }
        if (m.picture) {
            made.picture = new MethodPicture(*this, int(made_.size()), fills);
            made.picture->setObjectName(QLatin1String(m.pictureName));
            made.picture->setGeometry(place(m.picturePlace));
        }
        made_.push_back(std::move(made));
    }
    if (methods_.size() > 1) {
        chooser_ = new QComboBox(fills);
        chooser_->setObjectName(QStringLiteral("ComboBox_Fill_Method"));
        chooser_->setGeometry(place(kChooserPlace));
        chooser_->setFont(ui::uiFont(18, false));
        chooser_->hide();
    }
    // Hidden in the design state, which shows the string of symbols; the first
    // type chosen shows them for a type they are offered to.
    for (size_t i = 0; i < methods_.size(); ++i) setMethodVisible(int(i), false);
}

void ExtraMethods::connectReactions() {
    for (size_t i = 0; i < methods_.size(); ++i)
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b) {
            QLineEdit* edit = made_[i].edits[b];
            connect(edit, &QLineEdit::textChanged, this, [this, i, b, edit] {
                checkBox(methods_[i], methods_[i].boxes[b], edit);
                if (made_[i].picture) made_[i].picture->update();
            });
        }
    for (size_t i = 0; i < methods_.size(); ++i)
    {
        if (made_[i].choice && made_[i].picture)
            connect(made_[i].choice, &QComboBox::currentIndexChanged, made_[i].picture,
                    [picture = made_[i].picture] { picture->update(); });
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b)
            if (QComboBox* chooser = made_[i].choosers[b]) {
                QLineEdit* edit = made_[i].edits[b];
                connect(chooser, &QComboBox::activated, this,
                        [chooser, edit](int item) { ui::setEditText(edit, chooser->itemText(item)); });
            }
    }
    if (!chooser_) return;
    connect(chooser_, &QComboBox::activated, this,
            [this](int item) { showInChooser(chooser_->itemData(item).toInt()); });
    // A method checked while another is in the chooser (a loaded block, the
    // stored settings) shows itself.
    for (size_t i = 0; i < radios_.size(); ++i)
        connect(radios_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on && !chooser_->isHidden()) showInChooser(int(i));
        });
}

void ExtraMethods::checkBox(const ExtraMethod& method, const MethodBox& box, QLineEdit* edit) {
    // The boxes taken as typed go back to their last valid text when a
    // character makes them invalid.
    const auto asTyped = [edit](bool valid) {
        if (valid) {
            edit->setProperty(kLastText, edit->text());
        } else {
            ui::setEditText(edit, edit->property(kLastText).toString());
        }
    };
    switch (box.check) {
    case BoxCheck::BlockNumber: asTyped(blockNumberText(edit->text())); break;
    case BoxCheck::Whole: asTyped(wholeText(edit->text())); break;
    case BoxCheck::Algorithm:
        // Any name (a loaded record's, which "Обработать блок" then refuses
        // when it does not fit); the chooser shows it when it is one of its own.
        for (size_t i = 0; i < methods_.size(); ++i)
            for (size_t b = 0; b < made_[i].edits.size(); ++b)
                if (made_[i].edits[b] == edit && made_[i].choosers[b]) fillAlgorithms(made_[i].choosers[b], edit);
        break;
    case BoxCheck::TypeRange: host_.vEdit_Check(edit, host_.typeLimit(false), host_.typeLimit(true)); break;
    case BoxCheck::AnyNumber: host_.vEdit_Check(edit, kNumberMin, kNumberMax); break;
    case BoxCheck::Count:
        host_.vEdit_Check(edit, 1, kNumberMax);
        host_.deleteSeparators(edit);
        break;
    case BoxCheck::TypeRangeOrWide: {
        bool wide = false;
        for (size_t i = 0; i < methods_.size(); ++i)
            if (&methods_[i] == &method)
                for (size_t b = 0; b < method.boxes.size(); ++b)
                    wide = wide || (method.boxes[b].whenEmpty && !made_[i].edits[b]->text().isEmpty());
        if (wide)
            host_.vEdit_Check(edit, kWideMin, kWideMax);
        else
            host_.vEdit_Check(edit, host_.typeLimit(false), host_.typeLimit(true));
        break;
    }
    case BoxCheck::OptionalWhole:
        if (!edit->text().isEmpty()) host_.vEdit_Check(edit, 0, kWideMax);
        break;
    case BoxCheck::NonNegative: host_.vEdit_Check(edit, 0, kNumberMax); break;
    }
    if (method.estimate) host_.i64Get_Size();
}

QRadioButton* ExtraMethods::choice(FillMethod method) const {
    for (size_t i = 0; i < methods_.size(); ++i)
        if (methods_[i].method == method) return radios_[i];
    return nullptr;
}

std::vector<QLineEdit*> ExtraMethods::edits() const {
    std::vector<QLineEdit*> all;
    for (const Made& m : made_) all.insert(all.end(), m.edits.begin(), m.edits.end());
    return all;
}

std::vector<QWidget*> ExtraMethods::tabOrder() const {
    std::vector<QWidget*> order;
    if (chooser_) order.push_back(chooser_);
    for (size_t i = 0; i < methods_.size(); ++i) {
        order.push_back(radios_[i]);
        if (made_[i].choice) order.push_back(made_[i].choice);
        // An algorithm's chooser in the place of its hidden box.
        for (size_t b = 0; b < made_[i].edits.size(); ++b)
            order.push_back(made_[i].choosers[b] ? static_cast<QWidget*>(made_[i].choosers[b]) : made_[i].edits[b]);
    }
    return order;
}

const MethodBox* ExtraMethods::boxOf(const QLineEdit* edit) const {
    for (size_t i = 0; i < methods_.size(); ++i)
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b)
            if (made_[i].edits[b] == edit) return &methods_[i].boxes[b];
    return nullptr;
}

bool ExtraMethods::keepsText(const QLineEdit* edit) const {
    const MethodBox* box = boxOf(edit);
    return box && (box->check == BoxCheck::BlockNumber || box->check == BoxCheck::Whole ||
                   box->check == BoxCheck::Algorithm);
}

void ExtraMethods::fillAlgorithms(QComboBox* chooser, QLineEdit* edit) const {
    const TypeEntry* type = host_.checkedType();
    const int width = type ? type->width : 0;
    const QSignalBlocker blocker(chooser);
    chooser->clear();
    for (const ChecksumAlgorithm& a : kChecksums)
        if (a.width == width) chooser->addItem(QString::fromLatin1(a.name.data(), int(a.name.size())));
    // An empty box stands for the first of them; a name that is not the
    // type's (a loaded record's) is shown as it is.
    const QString name = edit->text().isEmpty() ? chooser->itemText(0) : edit->text();
    if (chooser->findText(name) < 0) chooser->addItem(name);
    chooser->setCurrentIndex(chooser->findText(name));
}

QString ExtraMethods::boxText(size_t method, size_t box) const {
    // An algorithm box left as it was made: the chooser's first algorithm.
    if (QComboBox* chooser = made_[method].choosers[box]; chooser && made_[method].edits[box]->text().isEmpty())
        return chooser->currentText();
    return made_[method].edits[box]->text();
}

bool ExtraMethods::stripsSeparators(const QLineEdit* edit) const {
    const MethodBox* box = boxOf(edit);
    return box && box->check == BoxCheck::Count;
}

void ExtraMethods::setMethodVisible(int method, bool visible) {
    const Made& made = made_[size_t(method)];
    radios_[size_t(method)]->setVisible(visible);
    for (size_t b = 0; b < made.edits.size(); ++b) {
        made.labels[b]->setVisible(visible);
        // An algorithm's box stays hidden behind its chooser.
        made.edits[b]->setVisible(visible && !made.choosers[b]);
        if (made.choosers[b]) made.choosers[b]->setVisible(visible);
    }
    if (made.choice) made.choice->setVisible(visible);
    if (made.picture) made.picture->setVisible(visible);
}

void ExtraMethods::showFor(const TypeEntry* type) {
    offered_.clear();
    for (size_t i = 0; i < methods_.size(); ++i)
        if (type && (type->methods & methodBit(methods_[i].method)) != 0)
            offered_.push_back(int(i));
    const auto isOffered = [this](int i) { return std::find(offered_.begin(), offered_.end(), i) != offered_.end(); };
    const bool choose = chooser_ && offered_.size() > 1;
    if (choose) {
        if (!isOffered(shown_)) shown_ = offered_.front();
        const QSignalBlocker blocker(chooser_);
        chooser_->clear();
        for (int i : offered_) {
            chooser_->addItem(T(methods_[size_t(i)].shown()), i);
            chooser_->setItemData(chooser_->count() - 1, T(methods_[size_t(i)].caption), Qt::ToolTipRole);
        }
        chooser_->setCurrentIndex(chooser_->findData(shown_));
    }
    for (size_t i = 0; i < methods_.size(); ++i) {
        if (chooser_) {
            QRadioButton* r = radios_[i];
            r->setText(choose ? QString() : T(methods_[i].shown()));
            r->setAccessibleName(T(methods_[i].caption));
            r->setGeometry(place(choose ? kIndicatorPlace : kChoicePlace));
        }
        setMethodVisible(int(i), isOffered(int(i)) && (!choose || int(i) == shown_));
    }
    if (chooser_) chooser_->setVisible(choose);
}

void ExtraMethods::showInChooser(int method) {
    if (method == shown_) return;
    // The radio button stands for the method in the chooser: checked, it
    // passes to the method chosen.
    const bool wasChecked = shown_ >= 0 && radios_[size_t(shown_)]->isChecked();
    if (shown_ >= 0) setMethodVisible(shown_, false);
    shown_ = method;
    setMethodVisible(method, true);
    {
        const QSignalBlocker blocker(chooser_);
        chooser_->setCurrentIndex(chooser_->findData(method));
    }
    if (wasChecked) radios_[size_t(method)]->setChecked(true);
}

void ExtraMethods::resetBoxes() {
    for (size_t i = 0; i < methods_.size(); ++i) {
        if (made_[i].choice) made_[i].choice->setCurrentIndex(0);
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b) {
            ui::setEditText(made_[i].edits[b], T(methods_[i].boxes[b].text));
            if (QComboBox* chooser = made_[i].choosers[b]) fillAlgorithms(chooser, made_[i].edits[b]);
        }
    }
}

int ExtraMethods::checked() const {
    for (size_t i = 0; i < radios_.size(); ++i)
        if (radios_[i]->isChecked()) return int(i);
    return -1;
}

MethodNumber ExtraMethods::numbers(int method) const {
    return [this, method](std::size_t box) {
        const QLineEdit* edit = made_[size_t(method)].edits.at(box);
        if (methods_[size_t(method)].boxes.at(box).whenEmpty && edit->text().isEmpty())
            return std::numeric_limits<Extended>::quiet_NaN();
        return host_.toFloat(edit);
    };
}

std::optional<std::string> ExtraMethods::record() const {
    const int m = checked();
    if (m < 0) return std::nullopt;
    const std::string sep(kSeparator);
    const std::vector<MethodBox>& boxes = methods_[size_t(m)].boxes;
    const std::vector<QLineEdit*>& edits = made_[size_t(m)].edits;
    // The optional boxes at the end that are empty give no value.
    size_t used = boxes.size();
    while (used > 0 && boxes[used - 1].whenEmpty && edits[used - 1]->text().isEmpty()) --used;
    std::string record = sep + methodCaption(methods_[size_t(m)].method);
    if (const QComboBox* choice = made_[size_t(m)].choice) record += sep + toCore(choice->currentText());
    for (size_t b = 0; b < used; ++b) {
        std::string text = toCore(boxText(size_t(m), b));
        if (text.empty() && boxes[b].whenEmpty) text = boxes[b].whenEmpty;
        record += sep + (boxes[b].pointInRecord ? recordNumber(text) : text);
    }
    return record;
}

bool ExtraMethods::load(const std::function<void(QLineEdit*, std::size_t piece)>& put,
                        const std::function<void(QComboBox*, std::size_t piece)>& choose, std::size_t pieces) const {
    const int m = checked();
    if (m < 0) return false;
    std::size_t first = 1;
    if (QComboBox* choice = made_[size_t(m)].choice) {
        if (choose) choose(choice, first);
        ++first;
    }
    const std::vector<QLineEdit*>& edits = made_[size_t(m)].edits;
    for (size_t b = 0; b < edits.size(); ++b) {
        const MethodBox& box = methods_[size_t(m)].boxes[b];
        if (box.whenEmpty && b + first >= pieces)
            ui::setEditText(edits[b], QString());
        else if (box.optional && b + first >= pieces)
            ui::setEditText(edits[b], T(box.text));
        else
            put(edits[b], b + first);
    }
    return true;
}

PictureValues ExtraMethods::pictureValues(int method) const {
    PictureValues v;
    const Made& made = made_[size_t(method)];
    if (made.choice) v.choice = made.choice->currentIndex();
    // Read as the record holds them, quietly: a number being typed is no error yet.
    for (const QLineEdit* edit : made.edits)
        v.numbers.push_back(dString_To_Number(recordNumber(toCore(edit->text()))));
    return v;
}

std::optional<double> ExtraMethods::estimate(int width) const {
    const int m = checked();
    if (m < 0) return std::nullopt;
    const ExtraMethod& method = methods_[size_t(m)];
    return method.estimate ? method.estimate(width, numbers(m)) : double(width);
}

const char* ExtraMethods::refusal() const {
    const int m = checked();
    const TypeEntry* type = host_.checkedType();
    if (m < 0 || !type) return nullptr;
    const ExtraMethod& method = methods_[size_t(m)];
    if (method.refuseTexts) {
        std::vector<std::string> texts;
        for (size_t b = 0; b < made_[size_t(m)].edits.size(); ++b) texts.push_back(toCore(boxText(size_t(m), b)));
        return method.refuseTexts(*type, texts);
    }
    if (!method.refuse) return nullptr;
    return method.refuse(*type, numbers(m));
}

}  // namespace vertulan
