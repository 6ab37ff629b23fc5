/*
 * Finds the table of printing functions, either linked into the program or in a module loaded at
 * the first call, and keeps a loaded table for later calls.
 */
#include "shell/printing.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

// Defined where the printing code is linked in (the tests); the program
// itself loads it.
extern "C" __attribute__((weak)) const vertulan::PrintingEntries* vertulanPrintingEntries();

namespace vertulan {
namespace {

const char kModuleName[] = "vertulan-printing";

// Both callers share `loaded`: after one success the folders are no longer looked at. A failure is
// not remembered, so the next call tries again.
const PrintingEntries* loadFrom(const QStringList& folders, QString* error) {
    static const PrintingEntries* loaded = nullptr;
    if (loaded)
        return loaded;
    QString reasons;
    for (const QString& folder : folders) {
        // QLibrary does not unload the module when this object goes, so the table stays valid.
        QLibrary module(QDir(folder).filePath(QLatin1String(kModuleName)));
        using Entry = const PrintingEntries* (*)();
        if (const auto entry = reinterpret_cast<Entry>(module.resolve("vertulanPrintingEntries"))) {
            loaded = entry();
            return loaded;
        }
        // Only the last folder's reason reaches the message.
        reasons = module.errorString();
    }
    if (error)
        *error = QStringLiteral("Печать недоступна: не удалось загрузить модуль печати %1 (%2).")
                     .arg(QLatin1String(kModuleName), reasons);
    return nullptr;
}

}  // namespace

const PrintingEntries* printingEntries(QString* error) {
    // A weak function that nothing defines has a null address.
    if (vertulanPrintingEntries)
        return vertulanPrintingEntries();
    const QString programFolder = QCoreApplication::applicationDirPath();
    return loadFrom({programFolder, QDir(programFolder).filePath(QStringLiteral(VERTULAN_PRINTING_MODULE_FROM_BIN))},
                    error);
}

const PrintingEntries* loadPrintingModule(const QString& folder, QString* error) {
    return loadFrom({folder}, error);
}

}  // namespace vertulan
