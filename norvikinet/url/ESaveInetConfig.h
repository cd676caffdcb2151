// ESaveInetConfig: a mail address and its password that an application keeps for the user.
// A plain value record held in memory only (nothing is stored or logged); one thread at a
// time per object; never throws but for allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

class NORVIKINET_API ESaveInetConfig {
public:
    ESaveInetConfig() = default;
    ESaveInetConfig(const Chaine& password, const Chaine& mail) : m_password(password), m_mail(mail)
    {
    }
    ESaveInetConfig(const ESaveInetConfig& other) = default;
    ESaveInetConfig& operator=(const ESaveInetConfig& other) = default;
    ~ESaveInetConfig() = default;

    const Chaine& GetPassword() const { return m_password; }
    const Chaine& GetMail() const { return m_mail; }
    void SetPassword(const Chaine& password) { m_password = password; }
    void SetMail(const Chaine& mail) { m_mail = mail; }

private:
    Chaine m_password;
    Chaine m_mail;
};

}  // namespace norvik
