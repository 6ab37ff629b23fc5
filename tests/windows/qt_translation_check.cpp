// Run from a copy of the portable folder under Wine: Qt finds its Russian
// translation there (through qt.conf), as the window loads it, and its
// dialogs' buttons then read in Russian.
//   vertulan_qt_translation_check.exe REPORT.txt   (0 when Russian)
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>

#include "shell/qt_translation.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool installed = vertulan::installQtTranslation(app);
    const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QFile report(QString::fromLocal8Bit(argv[1]));
    if (!report.open(QIODevice::WriteOnly)) return 2;
    report.write((QStringLiteral("translations %1\ninstalled %2\nyes %3\ncancel %4\n")
                      .arg(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                      .arg(installed)
                      .arg(yes, cancel))
                     .toUtf8());
    return installed && yes == QStringLiteral("&Да") ? 0 : 1;
}
