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

}  // namespace

ProgramFolders programFolders(const QString& programDirectory) {
    if (QFileInfo(programDirectory).isWritable())
        return {programDirectory, programDirectory, false};
    return {userFolder(QStandardPaths::GenericConfigLocation), userFolder(QStandardPaths::GenericDataLocation), true};
}

}  // namespace vertulan
