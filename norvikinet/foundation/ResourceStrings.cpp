// String modules, the interface language and the resource chain.
#include <norvikinet/foundation/ResourceStrings.h>

#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/detail/Environment.h>
#include <norvikinet/resources/detail/StringTable.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace norvik {

// The lock guards `languages` alone. The name and the fallback are written only by the
// constructor, so they are read without it.
struct StringModule::Impl {
    Chaine name;
    LanguageId fallback;
    mutable std::shared_mutex lock;
    // Ordered by language id, which gives Find's last search its ascending order.
    std::map<LanguageId, std::map<unsigned int, Chaine>> languages;
};

StringModule::StringModule(Chaine name, LanguageId fallback) : m_impl(std::make_unique<Impl>())
{
    m_impl->name = std::move(name);
    m_impl->fallback = fallback;
}

StringModule::~StringModule() = default;

const Chaine& StringModule::Name() const noexcept
{
    return m_impl->name;
}

void StringModule::Add(LanguageId lang, unsigned int id, std::string_view utf8)
{
    // Converted before the lock is taken, so readers wait only for the insertion.
    Chaine native = platform::Utf8ToNative(utf8);
    std::unique_lock guard(m_impl->lock);
    m_impl->languages[lang][id] = std::move(native);
}

bool StringModule::Find(unsigned int id, LanguageId lang, Chaine& text) const
{
    std::shared_lock guard(m_impl->lock);
    const auto& langs = m_impl->languages;
    // When `lang` is the fallback itself, the same table is just searched twice. With fallback
    // 1036, a text held only in 2055 and asked for in 1033 misses in both rounds here and is found
    // by the loop below.
    for (const LanguageId first : {lang, m_impl->fallback}) {
        if (auto l = langs.find(first); l != langs.end())
            if (auto s = l->second.find(id); s != l->second.end()) {
                // Copied under the lock, because Add may replace the stored text as soon as it is
                // released. When nothing is found, `text` keeps what the caller had in it.
                text = s->second;
                return true;
            }
    }
    for (const auto& [other, table] : langs) {
        if (other == lang || other == m_impl->fallback) continue;
        if (auto s = table.find(id); s != table.end()) {
            text = s->second;
            return true;
        }
    }
    return false;
}

bool StringModule::Contains(unsigned int id, LanguageId lang) const
{
    std::shared_lock guard(m_impl->lock);
    const auto l = m_impl->languages.find(lang);
    return l != m_impl->languages.end() && l->second.contains(id);
}

namespace {

// Fills the module on every call, so it is called only from the initializer of LibraryModule's
// static, which runs once even when several threads ask first.
const StringModule& BuildLibraryModule()
{
    static StringModule module("libnorvikinet");
    for (const resources::StringEntry& e : resources::LibraryStrings())
        module.Add(e.language, e.id, reinterpret_cast<const char*>(e.text));
    return module;
}

// The language before the application sets one; reading the environment cannot fail in a
// way that should stop a message from loading, so a failure there gives English.
LanguageId DefaultLanguage() noexcept
{
    try {
        return LanguageFromEnvironment();
    } catch (...) {
        return kLangEnglish;
    }
}

// The environment is read once, at the first get or set; later changes to it have no effect here.
std::atomic<LanguageId>& CurrentLanguage() noexcept
{
    static std::atomic<LanguageId> lang(DefaultLanguage());
    return lang;
}

// True when `locale` names language `code` (two lower-case letters): those letters in any
// case, then nothing, or "_", "." or "@".
bool NamesLanguage(std::string_view locale, const char (&code)[3]) noexcept
{
    if (locale.size() < 2) return false;
    // Setting bit 0x20 lowers an ASCII capital: 'D' (0x44) becomes 'd' (0x64). So "DE_CH" matches
    // "de", while "deu" fails on its third character below.
    for (int i = 0; i < 2; ++i)
        if ((locale[i] | 0x20) != code[i]) return false;
    return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

// Holds the added modules only, as pointers it doesn't own; LoadStringFromChain asks the library
// separately.
struct Chain {
    std::mutex lock;
    std::vector<ModuleHandle> modules;
};

Chain& ResourceChain()
{
    static Chain chain;
    return chain;
}

}  // namespace

ModuleHandle LibraryModule() noexcept
{
    static const StringModule& module = BuildLibraryModule();
    return &module;
}

LanguageId LanguageFromLocale(std::string_view locale) noexcept
{
    if (NamesLanguage(locale, "de")) return kLangSwissGerman;
    if (NamesLanguage(locale, "fr")) return kLangFrench;
    return kLangEnglish;
}

LanguageId LanguageFromEnvironment()
{
    // The first variable with a value decides, even if its locale is not a known one: LC_ALL=C
    // with LANG=fr_CH gives English.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const std::optional<Chaine> value = platform::EnvironmentValue(var))
            return LanguageFromLocale(value->view());
    }
    return kLangEnglish;
}

LanguageId GetInterfaceLanguage() noexcept
{
    return CurrentLanguage().load();
}

void SetInterfaceLanguage(LanguageId lang) noexcept
{
    CurrentLanguage().store(lang);
}

Chaine LoadString(unsigned int id, ModuleHandle module)
{
    Chaine text;
    if (module) module->Find(id, GetInterfaceLanguage(), text);
    return text;
}

void AddToResourceChain(ModuleHandle module)
{
    if (!module) return;
    Chain& chain = ResourceChain();
    std::lock_guard guard(chain.lock);
    // A module added twice keeps its first place, and one removal takes it out.
    if (std::find(chain.modules.begin(), chain.modules.end(), module) == chain.modules.end())
        chain.modules.push_back(module);
}

void RemoveFromResourceChain(ModuleHandle module)
{
    Chain& chain = ResourceChain();
    std::lock_guard guard(chain.lock);
    // Does nothing for a module that was never added. Waiting for the lock also means that no
    // chain search still uses the module on return.
    std::erase(chain.modules, module);
}

Chaine LoadStringFromChain(unsigned int id)
{
    const LanguageId lang = GetInterfaceLanguage();
    Chaine text;
    // Find tries its fallbacks here too, so a library text in another language wins over an added
    // module's text in the asked one.
    if (LibraryModule()->Find(id, lang, text)) return text;
    Chain& chain = ResourceChain();
    // Held for the whole search, so that a module can't be removed while it is being read.
    std::lock_guard guard(chain.lock);
    for (ModuleHandle m : chain.modules)
        if (m->Find(id, lang, text)) return text;
    return {};
}

}  // namespace norvik
