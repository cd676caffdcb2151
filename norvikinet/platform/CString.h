// CString: the framework's 8-bit string, which here is the library's own string, Chaine
// (counted, copied on write, may hold NUL bytes). A name only, so that code written against
// the framework's types reads as such; the full contract is Chaine's.
#pragma once

#include <norvikinet/foundation/Chaine.h>

namespace norvik::platform {

using CString = Chaine;

}  // namespace norvik::platform
