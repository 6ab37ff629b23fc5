#include "window/extra_methods.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>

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
// Wide enough for the longest caption ("Контрольная сумма").
constexpr DesignPlace kChooserPlace{48, 253, 214, 30};

// Integer types count in whole numbers: a fractional start or step would be
// cut at every value.
const char* refuseCounter(const TypeEntry& type, const MethodNumber& number) {
    const bool integer = type.kind == ValueKind::SignedInt || type.kind == ValueKind::UnsignedInt;
    if (integer && (!integral(number(0)) || !integral(number(1))))
        return "Начало и шаг счётчика должны быть целыми числами для целого типа данных. "
               "Обработка блока отменена.";
    return nullptr;
}

void setEditText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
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
             {"Label_Counter_Begin", "с", {270, 260, 52, 24}, "Edit_Counter_Begin", "0", {330, 253, 284, 30},
              BoxCheck::TypeRange, true},
             {"Label_Counter_Step", "шагом", {48, 296, 168, 24}, "Edit_Counter_Step", "1", {222, 292, 392, 30},
              BoxCheck::AnyNumber, true},
         },
         refuseCounter,
         nullptr},
        // The checksum of the bytes of blocks FROM to TO: the algorithm in the
        // first row, the range in the second.
        {FillMethod::Checksum,
         "RadioButton_Checksum",
         "Контрольная сумма",
         {
             {"Label_Checksum_Algorithm", "алгоритм", {270, 260, 84, 24}, "Edit_Checksum_Algorithm", "",
              {358, 253, 256, 30}, BoxCheck::Algorithm, false},
             {"Label_Checksum_From", "блоков с", {48, 296, 168, 24}, "Edit_Checksum_From", "0",
              {222, 292, 160, 30}, BoxCheck::BlockNumber, false},
             {"Label_Checksum_To", "по", {390, 296, 50, 24}, "Edit_Checksum_To", "0", {444, 292, 170, 30},
              BoxCheck::BlockNumber, false},
         },
         nullptr,
         nullptr,
         refuseChecksum},
        // The number of bytes of blocks FROM to TO plus ADD.
        {FillMethod::Length,
         "RadioButton_Length",
         "Длина",
         {
             {"Label_Length_From", "блоков с", {270, 260, 80, 24}, "Edit_Length_From", "0", {354, 253, 96, 30},
              BoxCheck::BlockNumber, false},
             {"Label_Length_To", "по", {456, 260, 30, 24}, "Edit_Length_To", "0", {490, 253, 124, 30},
              BoxCheck::BlockNumber, false},
             {"Label_Length_Add", "плюс", {48, 296, 168, 24}, "Edit_Length_Add", "0", {222, 292, 392, 30},
              BoxCheck::Whole, false},
         },
         nullptr,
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
            for (const MethodBox& b : m.boxes) list.push_back({b.editName, b.text});
        }
        return list;
    }();
    return controls;
}

ExtraMethods::ExtraMethods(FillPanelHost& host, QWidget* fills, const std::vector<ExtraMethod>& methods)
    : QObject(fills), host_(host), methods_(methods) {
    for (const ExtraMethod& m : methods_) {
        // A method offered only beside others is always in the chooser: its
        // radio button never shows the caption (which need not fit there).
        bool alone = false;
        for (const TypeEntry& t : kTypes) {
            int offered = 0;
            for (const ExtraMethod& other : methods_) offered += (t.methods & methodBit(other.method)) != 0;
            alone = alone || ((t.methods & methodBit(m.method)) != 0 && offered == 1);
        }
        radios_.push_back(ui::makeRadio(fills, m.radioName, alone || methods_.size() == 1 ? T(m.caption) : QString(),
                                        place(kChoicePlace)));
        radios_.back()->setAccessibleName(T(m.caption));
        Made made;
        for (const MethodBox& b : m.boxes) {
            made.labels.push_back(ui::makeLabel(fills, b.labelName, b.label, place(b.labelPlace)));
            QLineEdit* edit = ui::makeEdit(fills, b.editName, b.text, place(b.editPlace), b.text);
            edit->setProperty(kLastText, T(b.text));
            made.edits.push_back(edit);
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
    for (size_t i = 0; i < methods_.size(); ++i)
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b)
            if (QComboBox* chooser = made_[i].choosers[b]) {
                QLineEdit* edit = made_[i].edits[b];
                connect(chooser, &QComboBox::activated, this,
                        [chooser, edit](int item) { setEditText(edit, chooser->itemText(item)); });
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
            setEditText(edit, edit->property(kLastText).toString());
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
    const int type = host_.checkedTypeIndex();
    const int width = type >= 0 ? kTypes[size_t(type)].width : 0;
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
        // An algorithm's box stays hidden behind its chooser.
        made.edits[b]->setVisible(visible && !made.choosers[b]);
        if (made.choosers[b]) made.choosers[b]->setVisible(visible);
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
        for (size_t b = 0; b < methods_[i].boxes.size(); ++b) {
            setEditText(made_[i].edits[b], T(methods_[i].boxes[b].text));
            if (QComboBox* chooser = made_[i].choosers[b]) fillAlgorithms(chooser, made_[i].edits[b]);
        }
}

int ExtraMethods::checked() const {
    for (size_t i = 0; i < radios_.size(); ++i)
        if (radios_[i]->isChecked()) return int(i);
    return -1;
}

MethodNumber ExtraMethods::numbers(int method) const {
    return [this, method](std::size_t box) { return host_.toFloat(made_[size_t(method)].edits.at(box)); };
}

std::optional<std::string> ExtraMethods::record() const {
    const int m = checked();
    if (m < 0) return std::nullopt;
    const std::string sep(kSeparator);
    std::string record = sep + methodCaption(methods_[size_t(m)].method);
    for (size_t b = 0; b < methods_[size_t(m)].boxes.size(); ++b) {
        const std::string text = toCore(boxText(size_t(m), b));
        record += sep + (methods_[size_t(m)].boxes[b].pointInRecord ? asStr_Replace(text, ",", ".") : text);
    }
    return record;
}

bool ExtraMethods::load(const std::function<void(QLineEdit*, std::size_t piece)>& put) const {
    const int m = checked();
    if (m < 0) return false;
    const std::vector<QLineEdit*>& edits = made_[size_t(m)].edits;
    for (size_t b = 0; b < edits.size(); ++b) put(edits[b], b + 1);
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
    if (m < 0 || type < 0) return nullptr;
    const ExtraMethod& method = methods_[size_t(m)];
    if (method.refuseTexts) {
        std::vector<std::string> texts;
        for (size_t b = 0; b < made_[size_t(m)].edits.size(); ++b) texts.push_back(toCore(boxText(size_t(m), b)));
        return method.refuseTexts(kTypes[size_t(type)], texts);
    }
    if (!method.refuse) return nullptr;
    return method.refuse(kTypes[size_t(type)], numbers(m));
}

}  // namespace vertulan
