#include "window/extra_methods.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithm/block.h"
#include "core/text.h"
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

void setEditText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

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
              BoxCheck::OptionalWhole, true, "0"},
             {"Label_Counter_Div", "делитель", {426, 296, 84, 24}, "Edit_Counter_Div", "", {514, 292, 100, 30},
              BoxCheck::OptionalWhole, true, "1"},
         },
         refuseCounter,
         nullptr},
    };
    return methods;
}

const std::vector<LaterControl>& extraStoredControls() {
    static const std::vector<LaterControl> controls = [] {
        std::vector<LaterControl> list;
        for (const ExtraMethod& m : extraMethods()) {
            list.push_back({m.radioName, "0"});
            for (const MethodBox& b : m.boxes) list.push_back({b.editName, b.text});
        }
        list.push_back({"CheckBox_Byte_Order", "0"});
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
        radios_.push_back(ui::makeRadio(fills, m.radioName, T(m.caption), place(kChoicePlace)));
        Made made;
        for (const MethodBox& b : m.boxes) {
            made.labels.push_back(ui::makeLabel(fills, b.labelName, b.label, place(b.labelPlace)));
            made.edits.push_back(ui::makeEdit(fills, b.editName, b.text, place(b.editPlace), b.text));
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
            connect(edit, &QLineEdit::textChanged, this,
                    [this, i, b, edit] { checkBox(methods_[i], methods_[i].boxes[b], edit); });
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
    switch (box.check) {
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
        order.insert(order.end(), made_[i].edits.begin(), made_[i].edits.end());
    }
    return order;
}

bool ExtraMethods::stripsSeparators(const QLineEdit* edit) const {
    for (size_t i = 0; i < methods_.size(); ++i)
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b)
            if (made_[i].edits[b] == edit) return methods_[i].boxes[b].check == BoxCheck::Count;
    return false;
}

void ExtraMethods::setMethodVisible(int method, bool visible) {
    const Made& made = made_[size_t(method)];
    radios_[size_t(method)]->setVisible(visible);
    for (size_t b = 0; b < made.edits.size(); ++b) {
        made.labels[b]->setVisible(visible);
        made.edits[b]->setVisible(visible);
    }
}

void ExtraMethods::showFor(int typeIndex) {
    offered_.clear();
    for (size_t i = 0; i < methods_.size(); ++i)
        if (typeIndex >= 0 && (kTypes[size_t(typeIndex)].methods & methodBit(methods_[i].method)) != 0)
            offered_.push_back(int(i));
    const auto isOffered = [this](int i) { return std::find(offered_.begin(), offered_.end(), i) != offered_.end(); };
    const bool choose = chooser_ && offered_.size() > 1;
    if (choose) {
        if (!isOffered(shown_)) shown_ = offered_.front();
        const QSignalBlocker blocker(chooser_);
        chooser_->clear();
        for (int i : offered_) chooser_->addItem(T(methods_[size_t(i)].caption), i);
        chooser_->setCurrentIndex(chooser_->findData(shown_));
    }
    for (size_t i = 0; i < methods_.size(); ++i) {
        if (chooser_) {
            QRadioButton* r = radios_[i];
            r->setText(choose ? QString() : T(methods_[i].caption));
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
    for (size_t i = 0; i < methods_.size(); ++i)
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b)
            setEditText(made_[i].edits[b], T(methods_[i].boxes[b].text));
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
    for (size_t b = 0; b < used; ++b) {
        std::string text = toCore(edits[b]->text());
        if (text.empty() && boxes[b].whenEmpty) text = boxes[b].whenEmpty;
        record += sep + (boxes[b].pointInRecord ? asStr_Replace(text, ",", ".") : text);
    }
    return record;
}

bool ExtraMethods::load(const std::function<void(QLineEdit*, std::size_t piece)>& put, std::size_t pieces) const {
    const int m = checked();
    if (m < 0) return false;
    const std::vector<QLineEdit*>& edits = made_[size_t(m)].edits;
    for (size_t b = 0; b < edits.size(); ++b) {
        if (methods_[size_t(m)].boxes[b].whenEmpty && b + 1 >= pieces)
            setEditText(edits[b], QString());
        else
            put(edits[b], b + 1);
    }
    return true;
}

std::optional<double> ExtraMethods::estimate(int width) const {
    const int m = checked();
    if (m < 0) return std::nullopt;
    const ExtraMethod& method = methods_[size_t(m)];
    return method.estimate ? method.estimate(width, numbers(m)) : double(width);
}

const char* ExtraMethods::refusal() const {
    const int m = checked();
    const int type = host_.checkedTypeIndex();
    if (m < 0 || type < 0 || !methods_[size_t(m)].refuse) return nullptr;
    return methods_[size_t(m)].refuse(kTypes[size_t(type)], numbers(m));
}

}  // namespace vertulan
