#pragma once
// Where the window keeps "Settings.ini" and writes its output files.
#include <QString>

namespace vertulan {

struct ProgramFolders {
    QString settings;  // the folder of "Settings.ini"
    QString output;    // the folder the output files go to
    bool perUser = false;
};

// The program's own folder for both when the program can write there (a
// build folder, a copy in the user's folders): the behaviour of a program that
// keeps everything beside itself. Otherwise, as for a system-wide install
// (and always from a folder of the system's programs such as /usr/bin, even
// for root, who may write there), the
// user's folders of the XDG base directory rules, created when missing:
// settings in $XDG_CONFIG_HOME/vertulan (~/.config/vertulan), output files in
// $XDG_DATA_HOME/vertulan (~/.local/share/vertulan), a relative value of
// either taken as unset. On Windows the folders of installed programs and of
// Windows (%ProgramFiles%, %SystemRoot%) count as the system's, and the
// user's folders are %APPDATA%\Vertulan for the settings and
// Documents\Vertulan for the output files.
ProgramFolders programFolders(const QString& programDirectory);

}  // namespace vertulan
