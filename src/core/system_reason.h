#pragma once
// The reason of a failed system call as the program's messages give it: in
// Russian, whatever the language of the system.
#include <string>

namespace vertulan {

// The Russian text (UTF-8) of an errno value, starting with a small letter
// so it reads inside a sentence: "отказано в доступе" for EACCES. A code the
// table does not hold gives "системная ошибка N".
std::string systemReason(int error);

}  // namespace vertulan
