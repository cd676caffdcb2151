// The SMTP peer of the interop tests: aiosmtpd through tests/interop/smtp_server.py (what it
// received is in its folder), the test certificates it may show (made with the openssl
// command).
#pragma once

#include "interop/PythonPeer.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norvik::test {

inline const char* const kOpenSsl = "/usr/bin/openssl";
// Runs `program` with `args`; true when it exits 0 (a failure is reported to the test).
inline bool RunSucceeds(const std::vector<std::string>& args, const std::string& program)
{
    const ToolResult r = RunTool(args, "", {}, program);
    EXPECT_EQ(r.status, 0) << program << " " << args[0] << ": " << r.out << r.err;
    return r.status == 0;
}

// A CA, a server certificate it issued for "localhost" only, and a second CA that issued
// nothing the server shows: made once for the suite with the openssl command.
struct TestCertificates {
    ScratchDir dir;
    bool ok = false;

    std::string Path(const char* name) const { return dir.File(name); }

    TestCertificates()
    {
        const std::string ext = dir.File("server.ext");
        ScratchDir::Write(ext,
                          "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n"
                          "extendedKeyUsage=serverAuth\n");
        auto makeCa = [&](const char* name, const char* subject) {
            return RunSucceeds(
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", dir.File(std::string(name) + ".key"), "-out",
                 dir.File(std::string(name) + ".pem"), "-days", "2", "-subj", subject, "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"},
                kOpenSsl);
        };
        ok = makeCa("ca", "/CN=Norvik Test CA") && makeCa("other-ca", "/CN=Someone Else CA") &&
             RunSucceeds({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", dir.File("server.key"), "-out",
                          dir.File("server.csr"), "-subj", "/CN=localhost"},
                         kOpenSsl) &&
             RunSucceeds({"x509", "-req", "-in", dir.File("server.csr"), "-CA", dir.File("ca.pem"),
                          "-CAkey", dir.File("ca.key"), "-CAcreateserial", "-out",
                          dir.File("server.pem"), "-days", "2", "-extfile", ext},
                         kOpenSsl);
    }
};

// aiosmtpd with the options of smtp_server.py; what it received is in its folder.
class SmtpServer {
public:
    explicit SmtpServer(std::vector<std::string> options)
    {
        std::vector<std::string> args{"--out", m_dir.Path()};
        args.insert(args.end(), options.begin(), options.end());
        m_peer = std::make_unique<PythonPeer>("smtp_server.py", args, m_dir.File("server.log"));
    }
    int Port() const { return m_peer->Port(); }
    const ScratchDir& Dir() const { return m_dir; }
    /// Every byte that reached the server unencrypted.
    std::string Clear() const { return ScratchDir::Read(m_dir.File("clear.bin")); }
    /// The n-th mail accepted (from 1), and its envelope as JSON.
    std::string Mail(int n) const { return m_dir.File(Name(n) + ".eml"); }
    std::string Envelope(int n) const { return ScratchDir::Read(m_dir.File(Name(n) + ".json")); }
    bool HasMail(int n) const { return std::filesystem::exists(Mail(n)); }
    std::string Log() const { return ScratchDir::Read(m_dir.File("server.log")); }
    void Stop() { m_peer->Finish(); }

private:
    static std::string Name(int n)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", n);
        return name;
    }
    ScratchDir m_dir;
    std::unique_ptr<PythonPeer> m_peer;
};

}  // namespace norvik::test
