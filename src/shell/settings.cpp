#include "shell/settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "shell/ini_file.h"
#include "window/extra_methods.h"

namespace vertulan {
namespace {

constexpr QStringView kRadioSection = u"RadioButton_Settings";
constexpr QStringView kEditSection = u"Edit_Settings";
constexpr QStringView kCheckSection = u"CheckBox_Settings";
// The choices of this program's own methods (the signal's shape): the item's text.
constexpr QStringView kComboSection = u"ComboBox_Settings";

QString nameOf(std::string_view name) { return QString::fromLatin1(name.data(), qsizetype(name.size())); }

// Checking a radio button runs its reaction; unchecking one runs nothing. An
// exclusive button cannot be unchecked directly, so exclusivity is lifted for
// that moment.
void setRadio(QRadioButton* button, bool checked) {
    if (button->isChecked() == checked)
        return;
    if (checked) {
        button->setChecked(true);
        return;
    }
    QButtonGroup* group = button->group();
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    const QSignalBlocker blocker(button);
    if (groupExclusive)
        group->setExclusive(false);
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(autoExclusive);
    if (groupExclusive)
        group->setExclusive(true);
}

}  // namespace

QString settingsSection(QStringView objectName) {
    if (objectName.startsWith(u"RadioButton_"))
        return kRadioSection.toString();
    if (objectName.startsWith(u"Edit_"))
        return kEditSection.toString();
    if (objectName.startsWith(u"CheckBox_"))
        return kCheckSection.toString();
    if (objectName.startsWith(u"ComboBox_"))
        return kComboSection.toString();
    return {};
}

QString settingsFilePath(const QString& programDirectory) {
    return QDir(programDirectory).filePath(QStringLiteral("Settings.ini"));
}

namespace {

// Applies one control's stored state, when the form has that control.
void applyControl(QWidget* form, const IniFile& ini, const QString& name, QStringList* overlong) {
    QWidget* control = form->findChild<QWidget*>(name);
    if (!control)
        return;
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        setRadio(radio, ini.readInteger(kRadioSection, name, 0) != 0);
    } else if (auto* check = qobject_cast<QCheckBox*>(control); check && check->isTristate()) {
        // Three states: 0 unchecked, 1 checked, 2 partly checked.
        const int stored = ini.readInteger(kCheckSection, name, check->checkState() == Qt::Checked ? 1
                                                               : check->checkState() == Qt::PartiallyChecked ? 2 : 0);
        const Qt::CheckState state = stored == 1 ? Qt::Checked : stored == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
        if (check->checkState() != state)
            check->setCheckState(state);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        const bool state = ini.readInteger(kCheckSection, name, check->isChecked() ? 1 : 0) != 0;
        if (check->isChecked() != state)
            check->setChecked(state);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (ini.valueSize(kEditSection, name) > kMaxStoredText) {
            if (overlong)
                overlong->append(name);
            return;
        }
        const QString text = ini.readString(kEditSection, name, edit->text());
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // An item the box does not have leaves it as it is.
        const int item = combo->findText(ini.readString(kComboSection, name, combo->currentText()));
        if (item >= 0 && item != combo->currentIndex())
            combo->setCurrentIndex(item);
    }
}

// The state of the form's control `name` as it is stored ("1"/"0" or the
// text) and its section; nothing for a control the form does not have.
struct StoredState {
    QStringView section;
    QString text;
};

std::optional<StoredState> storedState(const QWidget* form, const QString& name) {
    const QWidget* control = form->findChild<QWidget*>(name);
    if (auto* radio = qobject_cast<const QRadioButton*>(control))
        return StoredState{kRadioSection, radio->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
    if (auto* check = qobject_cast<const QCheckBox*>(control))
        return StoredState{kCheckSection, check->checkState() == Qt::Checked            ? QStringLiteral("1")
                                          : check->checkState() == Qt::PartiallyChecked ? QStringLiteral("2")
                                                                                        : QStringLiteral("0")};
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return StoredState{kEditSection, edit->text()};
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return StoredState{kComboSection, combo->currentText()};
    return std::nullopt;
}

// A text longer than the next start takes is left out of the file: that
// start then leaves the box as it is.
void writeState(IniFile& ini, QStringView section, const QString& name, const QString& state) {
    if (state.size() > kMaxStoredText)
        ini.removeKey(section, name);
    else
        ini.writeString(section, name, state);
}

}  // namespace

void applySettings(QWidget* form, const IniFile& ini, QStringList* overlong) {
    // The bit field is a type choice: before the fill method its reaction resets.
    const auto bitField = [](std::string_view name) {
        return std::find(kBitFieldControls.begin(), kBitFieldControls.end(), name) != kBitFieldControls.end();
    };
    for (std::string_view n : kBitFieldControls)
        applyControl(form, ini, nameOf(n), overlong);
    for (std::string_view n : kSettingsOrder)
        applyControl(form, ini, nameOf(n), overlong);
    // A method's choice missing from the file is unchecked, as it is anyway
    // after the stored type's reaction.
    for (const LaterControl& c : extraStoredControls())
        if (!bitField(c.name))
            applyControl(form, ini, nameOf(c.name), overlong);
}

void storeSettings(const QWidget* form, IniFile& ini) {
    for (std::string_view n : kSettingsOrder) {
        const QString name = nameOf(n);
        if (const std::optional<StoredState> state = storedState(form, name))
            writeState(ini, state->section, name, state->text);
    }
    for (const LaterControl& c : extraStoredControls()) {
        const QString name = nameOf(c.name);
        const std::optional<StoredState> state = storedState(form, name);
        const QString untouched = QString::fromUtf8(c.untouched.data(), qsizetype(c.untouched.size()));
        if (state && (state->text != untouched || ini.hasKey(state->section, name)))
            writeState(ini, state->section, name, state->text);
    }
}

bool vSettings(QWidget* form, IniFile& ini, bool load, QString* error, QStringList* overlong) {
    // Both directions start from the file as it is now, so a store keeps the
    // sections and keys the program does not know.
    const bool read = ini.load(error);
    if (load) {
        applySettings(form, ini, overlong);
        return read;
    }
    if (!read)
        return false;
    storeSettings(form, ini);
    return ini.save(error);
}

}  // namespace vertulan
