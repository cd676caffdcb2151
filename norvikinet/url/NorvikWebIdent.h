// NorvikWebIdent: a user name and password that an application keeps for a web site.
// A plain value record held in memory only (nothing is stored or logged); one thread at a
// time per object; never throws but for allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

class NORVIKINET_API NorvikWebIdent {
public:
    NorvikWebIdent() = default;
    NorvikWebIdent(const Chaine& user, const Chaine& password) : m_user(user), m_password(password)
    {
    }
    NorvikWebIdent(const NorvikWebIdent& other) = default;
    NorvikWebIdent& operator=(const NorvikWebIdent& other) = default;
    ~NorvikWebIdent() = default;

    const Chaine& GetUsername() const { return m_user; }
    const Chaine& GetPassword() const { return m_password; }
    void SetUsername(const Chaine& user) { m_user = user; }
    void SetPassword(const Chaine& password) { m_password = password; }

private:
    Chaine m_user;
    Chaine m_password;
};

}  // namespace norvik
