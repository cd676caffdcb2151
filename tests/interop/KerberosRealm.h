// A throw-away MIT Kerberos realm for the authentication tests: a KDC on a free loopback port
// in a temporary folder, a user with a ticket, the service HTTP/localhost with its keytab,
// NTLM user files for gss-ntlmssp, and a line-driven GSSAPI acceptor (gss_acceptor.py).
// Every process started here dies with the test: killed by the destructors, and by
// PR_SET_PDEATHSIG if the test process itself dies.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/types.h>

namespace norvik::test {

/// The full path of a program in the system folders or PATH; empty when absent.
std::string FindProgram(const std::string& name);

/// True when the process `pid` ends (or has ended) within `timeoutMs`; it is not reaped.
bool EndsWithin(pid_t pid, int timeoutMs);

/// A temporary folder, removed with everything in it by the destructor, or by a watcher
/// process when this process dies without running it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    /// The folder's path; empty when it could not be made.
    const std::string& Path() const { return m_path; }
    /// The watcher process; -1 when there is none.
    pid_t WatcherPid() const { return m_watcher; }

private:
    std::string m_path;
    pid_t m_watcher = -1;
    int m_watch = -1;
};

/// A child process with line-based pipes on its stdin and stdout (stderr goes to a file).
class Child {
public:
    /// Starts `argv` with the current environment plus `env` ("NAME=value"); stderr is
    /// appended to `errLog` (or inherited when empty).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& errLog = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    /// Writes `line` and a newline; false when the child no longer reads.
    bool WriteLine(const std::string& line);
    /// Closes the child's stdin.
    void CloseInput();
    /// The next line of stdout without its newline; false at end of output or after
    /// `timeoutMs` without a full line.
    bool ReadLine(std::string& line, int timeoutMs = 20000);
    /// True while the child runs.
    bool Running();
    /// Sends SIGTERM (SIGKILL if it does not go within a bound) and reaps the child.
    void Stop();
    /// Waits for the exit; the exit status or -1.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    int m_status = -1;
};

/// True when gss-ntlmssp's mechanism is registered with GSSAPI.
bool NtlmsspInstalled();

/// Runs a program to its end; its output goes to `log`. The exit status or -1.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log);

class KerberosRealm {
public:
    static constexpr const char* kRealm = "NORVIK.TEST";
    static constexpr const char* kUser = "alice";
    static constexpr const char* kNtlmDomain = "NORVIK";
    static constexpr const char* kNtlmUser = "bob";

    KerberosRealm();
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    /// Why the realm cannot run here (a program is missing); empty when it can.
    static std::string MissingPrograms();

    /// Creates the database, the principals and keytabs, starts the KDC and waits for its
    /// port. Empty on success, else what went wrong (with the tail of the KDC's log).
    std::string Start();
    /// Stops the KDC (also done by the destructor).
    void Stop();

    const std::string& Folder() const { return m_dir; }
    int Port() const { return m_port; }
    /// The KDC's process; -1 when it does not run.
    pid_t KdcPid() const { return m_kdc ? m_kdc->Pid() : -1; }
    /// The folder's watcher process (ScratchFolder::WatcherPid).
    pid_t WatcherPid() const { return m_folder.WatcherPid(); }
    /// A ticket cache holding the user's forwardable ticket (made by kinit on first use), so
    /// that a client asking for delegation would get it; empty on failure.
    std::string TicketCache();
    /// A ticket cache that does not exist: no ticket.
    std::string EmptyCache() const { return "FILE:" + m_dir + "/no-ticket.ccache"; }
    /// The acceptor's NTLM user file, and a client file with the same user and a wrong password.
    std::string NtlmUsers() const { return m_dir + "/ntlm-users"; }
    std::string WrongNtlmUsers() const { return m_dir + "/ntlm-users-wrong"; }

    /// The client's environment: the realm's configuration, `cache` and `ntlmUsers`.
    std::vector<std::string> ClientEnvironment(const std::string& cache,
                                               const std::string& ntlmUsers) const;
    /// Sets ClientEnvironment in this process (for sessions run in-process); the destructor
    /// removes those variables again.
    void ApplyClientEnvironment(const std::string& cache, const std::string& ntlmUsers) const;
    /// The acceptor's environment: the configuration, the service keytab and NtlmUsers().
    std::vector<std::string> AcceptorEnvironment() const;
    /// The argv of the acceptor for `mech` ("spnego" or "ntlm").
    static std::vector<std::string> AcceptorCommand(const std::string& mech);

private:
    ScratchFolder m_folder;
    std::string m_dir;
    int m_port = 0;
    Child* m_kdc = nullptr;
    std::string m_cache;
    mutable bool m_applied = false;
};

/// A test suite whose tests share one realm, started before the first test and stopped after
/// the last; the tests are skipped, with the reason, when the Kerberos programs are missing.
class RealmTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static KerberosRealm* s_realm;
    static std::string s_skip;
    static std::string s_error;
};

}  // namespace norvik::test
