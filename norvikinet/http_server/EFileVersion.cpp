// Module versions from the application information.
#include <norvikinet/http_server/EFileVersion.h>

#include <norvikinet/foundation/AppInfo.h>

namespace norvik {

EFileVersion::~EFileVersion() = default;

bool EFileVersion::GetModuleVersion(HINSTANCE module)
{
    // Any other module overwrites an earlier result with 0, so a failed call leaves no stale
    // version behind.
    m_version = module == nullptr ? AppInfo::Version() : 0;
    return m_version != 0;
}

Chaine EFileVersion::VersionString(unsigned long) const
{
    const std::uint64_t v = m_version;
    return Chaine::Format("%d.%d.%d.%d", static_cast<int>((v >> 48) & 0xFFFF),
                          static_cast<int>((v >> 32) & 0xFFFF),
                          static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
}

}  // namespace norvik
