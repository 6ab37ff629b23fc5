#include "shell/program_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vertulan {
namespace {

// The user's folder of a kind. A relative $XDG_CONFIG_HOME or $XDG_DATA_HOME
// (`variable`) is ignored as the base directory rules say, for the default
// under the home folder (`underHome`); Qt would take it as it is.
QString userFolder(QStandardPaths::StandardLocation base, const char* variable, const char* underHome) {
    QString root = QStandardPaths::writableLocation(base);
#ifndef Q_OS_WIN
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isRelativePath(value)) root = QDir::home().filePath(QString::fromLatin1(underHome));
#else
    Q_UNUSED(variable);
    Q_UNUSED(underHome);
#endif
    const QString folder = QDir(root).filePath(QStringLiteral("vertulan"));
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
    return {userFolder(QStandardPaths::GenericConfigLocation, "XDG_CONFIG_HOME", ".config"),
            userFolder(QStandardPaths::GenericDataLocation, "XDG_DATA_HOME", ".local/share"), true};
}

}  // namespace vertulan
