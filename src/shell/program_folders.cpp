#include "shell/program_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vertulan {
namespace {

QString userFolder(QStandardPaths::StandardLocation base) {
    const QString folder = QDir(QStandardPaths::writableLocation(base)).filePath(QStringLiteral("vertulan"));
    QDir().mkpath(folder);  // a folder that cannot be made is reported when its file is written
    return QDir::cleanPath(folder);
}

// The folders of the system's programs: never written, even by a user who
// may write there (root), since a file there would belong to no package.
bool systemProgramFolder(const QString& directory) {
    static const char* const kFolders[] = {"/usr/bin",  "/usr/sbin",   "/usr/games", "/usr/local/bin",
                                           "/usr/local/sbin", "/usr/local/games", "/bin", "/sbin"};
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    const QString clean = QDir::cleanPath(directory);
    for (const char* folder : kFolders) {
        const QString f = QString::fromLatin1(folder);
        if (clean == f || canonical == f || canonical == QFileInfo(f).canonicalFilePath())
            return true;
    }
    return false;
}

}  // namespace

ProgramFolders programFolders(const QString& programDirectory) {
    if (QFileInfo(programDirectory).isWritable() && !systemProgramFolder(programDirectory))
        return {programDirectory, programDirectory, false};
    return {userFolder(QStandardPaths::GenericConfigLocation), userFolder(QStandardPaths::GenericDataLocation), true};
}

}  // namespace vertulan
