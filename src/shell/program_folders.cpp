#include "shell/program_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vertulan {
namespace {

#ifdef Q_OS_WIN
// The folders of installed programs and of Windows itself: never written,
// even by an administrator who may write there, as Windows' own rules for a
// program ask (a file there would belong to no installation).
bool systemProgramFolder(const QString& directory) {
    const QString folder = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString root = qEnvironmentVariable(variable);
        if (root.isEmpty()) continue;
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(root));
        if (folder.compare(clean, Qt::CaseInsensitive) == 0 ||
            folder.startsWith(clean + QLatin1Char('/'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whether a new file can be made in the folder: Windows' rights are not
// what the file's attributes say, so it is tried.
bool writableFolder(const QString& directory) {
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral("vertulan-XXXXXX.tmp")));
    return probe.open();
}

// Settings in %APPDATA%\Vertulan (the roaming profile, as settings are),
// output files in the user's documents, Documents\Vertulan, where the user
// looks for files.
ProgramFolders userFolders() {
    QString appData = qEnvironmentVariable("APPDATA");
    if (appData.isEmpty()) appData = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const auto made = [](const QString& root) {
        const QString folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(root)).filePath(QStringLiteral("Vertulan")));
        QDir().mkpath(folder);  // a folder that cannot be made is reported when its file is written
        return folder;
    };
    return {made(appData), made(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)), true};
}
#else
// The user's folder of a kind. A relative $XDG_CONFIG_HOME or $XDG_DATA_HOME
// (`variable`) is ignored as the base directory rules say, for the default
// under the home folder (`underHome`); Qt would take it as it is.
QString userFolder(QStandardPaths::StandardLocation base, const char* variable, const char* underHome) {
    QString root = QStandardPaths::writableLocation(base);
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isRelativePath(value)) root = QDir::home().filePath(QString::fromLatin1(underHome));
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

bool writableFolder(const QString& directory) { return QFileInfo(directory).isWritable(); }

ProgramFolders userFolders() {
    return {userFolder(QStandardPaths::GenericConfigLocation, "XDG_CONFIG_HOME", ".config"),
            userFolder(QStandardPaths::GenericDataLocation, "XDG_DATA_HOME", ".local/share"), true};
}
#endif

}  // namespace

ProgramFolders programFolders(const QString& programDirectory) {
    if (!systemProgramFolder(programDirectory) && writableFolder(programDirectory))
        return {programDirectory, programDirectory, false};
    return userFolders();
}

}  // namespace vertulan
