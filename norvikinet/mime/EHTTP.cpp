// The HTTP method names.
#include <norvikinet/mime/EHTTP.h>

namespace norvik {

const Chaine EHTTP::GET("GET");
const Chaine EHTTP::HEAD("HEAD");
const Chaine EHTTP::POST("POST");

}  // namespace norvik
