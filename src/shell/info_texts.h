#pragma once
// The texts of the information buttons of group 6.
#include <QString>

namespace vertulan {

QString aboutText();      // "О программе": what the program is for and needs
QString helpText();       // "Справка": how an algorithm is built
QString dataTypesText();  // "Поведение типов данных": limits and accuracy

}  // namespace vertulan
