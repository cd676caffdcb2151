// XDG base folders from the environment and the account database.
#include <norvikinet/platform/UserFolders.h>

#include <norvikinet/platform/detail/Environment.h>

#include <optional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

// The XDG rules ignore relative values.
std::string AbsoluteVariable(const char* name)
{
    const std::optional<Chaine> v = EnvironmentValue(name);
    return (v && v->StartsWith("/")) ? v->ToStdString() : std::string();
}

// The account database is asked only when HOME is unset, empty or relative. Trailing slashes are
// kept here, and the result is empty when neither source gives an absolute path.
std::string Home()
{
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, hence the fixed fallback size.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A zero return with a null found means that the user id has no entry, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // pw_dir points into buf, so the text must be copied before buf goes away.
        home = found->pw_dir;
    }
    return home;
}

std::string BaseFolder(const char* variable, const char* underHome)
{
    std::string dir = AbsoluteVariable(variable);
    if (dir.empty()) {
        const std::string home = Home();
        // Without this exit the result would be a folder under the root, such as "/.config".
        if (home.empty()) return {};
        dir = home + underHome;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

std::string HomeFolder()
{
    std::string home = Home();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string ConfigHome()
{
    return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string StateHome()
{
    return BaseFolder("XDG_STATE_HOME", "/.local/state");
}

}  // namespace norvik::platform
