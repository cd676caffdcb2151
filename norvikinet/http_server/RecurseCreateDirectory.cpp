// Recursive folder creation through the platform layer.
#include <norvikinet/http_server/RecurseCreateDirectory.h>

#include <norvikinet/platform/Directory.h>

namespace norvik {

bool RecurseCreateDirectory(const Chaine& path, SECURITY_ATTRIBUTES*)
{
    return platform::CreateDirectories(path.ToStdString(), 0700);
}

}  // namespace norvik
