// Settings keys on the per-root settings files.
#include <norvikinet/http_server/ERegKey.h>

#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/SettingsStore.h>
#include <norvikinet/platform/UserFolders.h>

namespace norvik {
namespace {

// Splits at backslashes and joins the non-empty pieces again: "\A\\B\" becomes "A\B". Letter case
// is kept, so comparisons of cleaned paths must ignore it themselves.
Chaine CleanKeyPath(const Chaine& name)
{
    Chaine out;
    int start = 0;
    while (start <= name.GetLength()) {
        int end = name.Find('\\', start);
        if (end < 0) end = name.GetLength();
        if (end > start) {
            if (!out.IsEmpty()) out += '\\';
            out += name.Mid(start, end - start);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

Chaine ERegKey::StoreFile(HKEY root)
{
    const std::string config = platform::ConfigHome();
    if (config.empty()) return Chaine();
    Chaine file;
    switch (root) {
        case kRootToolsSettings:
            file = "settings.ini";
            break;
        case kRootCurrentUser:
            file = "current-user.ini";
            break;
        case kRootLocalMachine:
            file = "local-machine.ini";
            break;
        default:
            // Any other root gets a file named after its id in eight hex digits: 0x80000003 gives
            // "root-80000003.ini".
            file = Chaine::Format("root-%08X.ini", static_cast<unsigned int>(root));
            break;
    }
    return Chaine(config) + "/norvikinet/" + file;
}

ERegKey::ERegKey(const Chaine& name, HKEY root) : m_name(CleanKeyPath(name)), m_root(root)
{
    const Chaine file = StoreFile(root);
    // Without a file m_store stays null: values of this key then read as their defaults and their
    // writes fail. Copies of the key share one store object.
    if (!file.IsEmpty()) m_store = std::make_shared<platform::SettingsStore>(file.ToStdString());
}

ERegKey::~ERegKey() = default;

ERegValue ERegKey::operator[](const Chaine& valueName) const
{
    // The value shares ownership of the store, so it may outlive the key.
    return ERegValue(m_store, m_name, valueName);
}

std::vector<Chaine> ERegKey::SubKeyNames() const
{
    std::vector<Chaine> names;
    if (!m_store) return names;
    // The closing backslash keeps key "Tools" from matching a section "Toolset\X".
    const Chaine prefix = m_name.IsEmpty() ? Chaine() : m_name + "\\";
    const platform::IniDocument document = m_store->Read();
    for (const auto& section : document.Sections()) {
        const Chaine path = CleanKeyPath(platform::Utf8ToNative(section.name));
        // The path must be longer than the prefix, which skips the key's own section and leaves a
        // non-empty name. For key "A", section "A\B\C" leaves "B\C", cut below to "B".
        if (path.GetLength() <= prefix.GetLength() ||
            !path.Left(prefix.GetLength()).EqualsNoCase(prefix))
            continue;
        Chaine name = path.Mid(prefix.GetLength());
        const int end = name.Find('\\');
        if (end >= 0) name = name.Left(end);
        // Names differing only in case count as one subkey, and the spelling met first is kept.
        bool known = false;
        for (const Chaine& n : names) known = known || n.EqualsNoCase(name);
        if (!known) names.push_back(name);
    }
    return names;
}

}  // namespace norvik
