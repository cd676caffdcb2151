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

struct StringModule::Impl {
    Chaine name;
    mutable std::shared_mutex lock;
    std::map<LanguageId, std::map<unsigned int, Chaine>> languages;
};

StringModule::StringModule(Chaine name) : m_impl(std::make_unique<Impl>())
{
    m_impl->name = std::move(name);
}

StringModule::~StringModule() = default;

const Chaine& StringModule::Name() const noexcept
{
    return m_impl->name;
}

void StringModule::Add(LanguageId lang, unsigned int id, std::string_view utf8)
{
    Chaine native = platform::Utf8ToNative(utf8);
    std::unique_lock guard(m_impl->lock);
    m_impl->languages[lang][id] = std::move(native);
}

bool StringModule::Find(unsigned int id, LanguageId lang, Chaine& text) const
{
    std::shared_lock guard(m_impl->lock);
    const auto& langs = m_impl->languages;
    if (auto l = langs.find(lang); l != langs.end())
        if (auto s = l->second.find(id); s != l->second.end()) {
            text = s->second;
            return true;
        }
    for (const auto& [other, table] : langs) {
        if (other == lang) continue;
        if (auto s = table.find(id); s != table.end()) {
            text = s->second;
            return true;
        }
    }
    return false;
}

namespace {

const StringModule& BuildLibraryModule()
{
    static StringModule module("libnorvikinet");
    for (const resources::StringEntry& e : resources::LibraryStrings())
        module.Add(e.language, e.id, reinterpret_cast<const char*>(e.text));
    return module;
}

LanguageId DefaultLanguage() noexcept
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const std::optional<Chaine> value = platform::EnvironmentValue(var))
            return LanguageFromLocale(value->view());
    }
    return kLangFrench;
}

std::atomic<LanguageId>& CurrentLanguage() noexcept
{
    static std::atomic<LanguageId> lang(DefaultLanguage());
    return lang;
}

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
    if (locale.size() >= 2 && (locale[0] == 'd' || locale[0] == 'D') &&
        (locale[1] == 'e' || locale[1] == 'E') &&
        (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@'))
        return kLangSwissGerman;
    return kLangFrench;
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
    if (std::find(chain.modules.begin(), chain.modules.end(), module) == chain.modules.end())
        chain.modules.push_back(module);
}

void RemoveFromResourceChain(ModuleHandle module)
{
    Chain& chain = ResourceChain();
    std::lock_guard guard(chain.lock);
    std::erase(chain.modules, module);
}

Chaine LoadStringFromChain(unsigned int id)
{
    const LanguageId lang = GetInterfaceLanguage();
    Chaine text;
    if (LibraryModule()->Find(id, lang, text)) return text;
    Chain& chain = ResourceChain();
    std::lock_guard guard(chain.lock);
    for (ModuleHandle m : chain.modules)
        if (m->Find(id, lang, text)) return text;
    return {};
}

}  // namespace norvik
