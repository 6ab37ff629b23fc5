/*
 * Converts the error caption from UTF-8 to 1251 on each call.
 */
#include "core/message.h"

#include "core/cp1251.h"

namespace vertulan {

std::string errorCaption() { return W("Ошибка!"); }

}  // namespace vertulan
