#pragma once
// Qt's own texts (the file and print dialogs, their buttons and messages) in
// Russian, as every text of the program is.

class QCoreApplication;

namespace vertulan {

// Loads Qt's Russian translation ("qtbase_ru") from Qt's translations folder
// into `app`, whatever the system's language. False when it is not installed:
// Qt's texts then stay English.
bool installQtTranslation(QCoreApplication& app);

}  // namespace vertulan
