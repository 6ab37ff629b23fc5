#include "shell/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace vertulan {
namespace {

// Qt 6 asks for the file dialog's type names ("Folder", "File", "%1 File",
// "Drive", "Shortcut") under the file icon provider's name, while the
// translations of Debian's Qt 6.4 still hold them under the file dialog's, as
// Qt 5 asked: without this the type column says "Folder" for every folder.
class MovedTextsTranslator : public QTranslator {
public:
    MovedTextsTranslator(const QTranslator& qt, QObject* parent) : QTranslator(parent), qt_(qt) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (!context || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        QString text = qt_.translate(context, sourceText, disambiguation, n);
        if (text.isEmpty())
            text = qt_.translate("QFileDialog", sourceText, disambiguation, n);
        return text;
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator& qt_;
};

}  // namespace

bool installQtTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        QCoreApplication::installTranslator(new MovedTextsTranslator(*translator, &app));
        return true;
    }
    delete translator;
    return false;
}

}  // namespace vertulan
