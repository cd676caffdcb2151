// Values of settings keys: native text outside, UTF-8 in the store.
#include <norvikinet/http_server/ERegValue.h>

#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/SettingsStore.h>

namespace norvik {

// `store` may be null, so each method that uses it tests it first.
ERegValue::ERegValue(std::shared_ptr<platform::SettingsStore> store, Chaine key, Chaine name)
    : m_store(std::move(store)), m_key(std::move(key)), m_name(std::move(name))
{
}

ERegValue::~ERegValue() = default;

bool ERegValue::Exists() const
{
    std::string value;
    return m_store && m_store->Get(platform::NativeToUtf8(m_key.view()),
                                   platform::NativeToUtf8(m_name.view()), value);
}

Chaine ERegValue::GetString(const Chaine& defaultValue) const
{
    std::string value;
    if (!m_store || !m_store->Get(platform::NativeToUtf8(m_key.view()),
                                  platform::NativeToUtf8(m_name.view()), value)) {
        return defaultValue;
    }
    return platform::Utf8ToNative(value);
}

// A missing value comes back as empty text, which matches neither list and so yields the default,
// as does "2". "TRUE" is read as true, since case is ignored.
bool ERegValue::GetBool(bool defaultValue) const
{
    const Chaine v = GetString(Chaine());
    for (const char* yes : {"1", "true", "yes"}) {
        if (v.EqualsNoCase(yes)) return true;
    }
    for (const char* no : {"0", "false", "no"}) {
        if (v.EqualsNoCase(no)) return false;
    }
    return defaultValue;
}

// Each write overwrites m_writeFailed, so after chained writes it tells of the last one only. The
// flag lives in this object: ERegKey::operator[] returns a new one each time, so ask the object
// that did the write.
ERegValue& ERegValue::SetString(const Chaine& value)
{
    m_writeFailed = !m_store || !m_store->Set(platform::NativeToUtf8(m_key.view()),
                                              platform::NativeToUtf8(m_name.view()),
                                              platform::NativeToUtf8(value.view()));
    return *this;
}

ERegValue& ERegValue::SetBool(bool value)
{
    return SetString(value ? "1" : "0");
}

// Without a store this counts as a failed write, even though there is nothing to remove.
ERegValue& ERegValue::Delete()
{
    m_writeFailed = !m_store || !m_store->Remove(platform::NativeToUtf8(m_key.view()),
                                                 platform::NativeToUtf8(m_name.view()));
    return *this;
}

}  // namespace norvik
