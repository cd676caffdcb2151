// Application information values.
#include <norvikinet/foundation/AppInfo.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace norvik {

namespace {
// Keeps named texts in one map behind a mutex, and the version in a separate atomic that needs no
// lock. The mutex and the map are created at first use, so they can be reached even while other
// static objects are being initialised. Both map accesses hold the lock throughout, and Get makes
// its result before releasing it.
std::mutex& Lock()
{
    static std::mutex m;
    return m;
}
std::map<std::string, Chaine>& Values()
{
    static std::map<std::string, Chaine> values;
    return values;
}
std::atomic<std::uint64_t> g_version{0};
}  // namespace

Chaine AppInfo::Get(const Chaine& name)
{
    std::lock_guard<std::mutex> lock(Lock());
    const auto it = Values().find(std::string(name.view()));
    return it == Values().end() ? Chaine() : it->second;
}

void AppInfo::Set(const Chaine& name, const Chaine& value)
{
    std::lock_guard<std::mutex> lock(Lock());
    Values()[std::string(name.view())] = value;
}

void AppInfo::SetVersion(std::uint64_t version) noexcept
{
    g_version.store(version);
}

std::uint64_t AppInfo::Version() noexcept
{
    return g_version.load();
}

Chaine AppInfo::VersionText()
{
    const std::uint64_t v = Version();
    return Chaine::Format("%d.%d.%d.%d", static_cast<int>((v >> 48) & 0xFFFF),
                          static_cast<int>((v >> 32) & 0xFFFF),
                          static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
}

std::uint64_t GetThisAppVersionValue(int) noexcept
{
    return AppInfo::Version();
}

}  // namespace norvik
