// The throw-away Kerberos realm and the child processes of the authentication tests.
#include "interop/KerberosRealm.h"
#include <norvikinet/platform/detail/GssNtlmsspSanitizerHooks.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared outside the namespaces; inside one it would name a different variable from the C
// library's.
extern char** environ;

namespace norvik::test {

namespace {

// Each attempt takes a new port, as another program can grab one between the check and the KDC's
// start.
constexpr int kKdcStartAttempts = 3;
constexpr auto kPortWait = std::chrono::seconds(20);
constexpr int kStopWaitMs = 5000;

// Joins this process's environment with `extra`, where a later entry replaces an earlier one of
// the same name but keeps its place. PATH=/bin and HOME=/a with an extra HOME=/b give PATH=/bin,
// HOME=/b. An entry without '=' counts as a name as a whole.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    auto put = [&](const std::string& entry) {
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        if (!vars.count(name)) order.push_back(name);
        vars[name] = entry;
    };
    for (char** e = environ; *e; ++e) put(*e);
    for (const auto& e : extra) put(e);
    std::vector<std::string> out;
    for (const auto& name : order) out.push_back(vars[name]);
    return out;
}

// The pointers lead into the strings themselves, so `strings` must stay alive and unchanged while
// they are used. The null pointer at the end is what execve needs to find the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string RandomText()
{
    unsigned char bytes[18] = {};
    std::ifstream("/dev/urandom", std::ios::binary)
        .read(reinterpret_cast<char*>(bytes), sizeof bytes);
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", and the 18 bytes become 36
    // characters.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The last 2000 characters, enough for an error message; a file that cannot be opened gives an
// empty text.
std::string Tail(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text;
}

// A loopback port that is free for TCP and UDP now (the KDC listens on both).
int FreePort()
{
    // The address starts with port 0, which lets the system choose, and getsockname writes the
    // chosen port back into it. A result of 0 means that no attempt found a port free for both
    // protocols.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (tcp < 0 || ::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (tcp >= 0) ::close(tcp);
            continue;
        }
        // The TCP socket stays open during this check so that the port cannot be taken meanwhile.
        // Both are closed before the return, so the number is only a good guess, and Start tries
        // again when it fails.
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool udpFree =
            udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (udp >= 0) ::close(udp);
        ::close(tcp);
        if (udpFree) return ntohs(addr.sin_port);
    }
    return 0;
}

// On loopback a port with no listener refuses at once, so this can be polled. The connection is
// closed without sending anything.
bool PortAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Starts `argv`; the child is killed when this process dies unless `outlive` is set.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in,
            int out, const std::string& errLog, bool outlive = false)
{
    // All memory is allocated before the fork. In a process with several threads, the child may
    // inherit a locked allocator and must keep to plain system calls until execve. That call
    // searches no PATH, so argv[0] has to be a full path; if it fails, the child ends with 127.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = MergedEnvironment(env);
    auto argp = Pointers(args);
    auto envp = Pointers(envs);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Child: die with the test process, whatever happens to it.
    if (!outlive) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The signal is sent only for a parent that dies after prctl. One that died earlier has
        // already been replaced by another parent, which this comparison detects.
        if (::getppid() != parent) ::_exit(127);
    }
    // The copies made by dup2 do not carry the close-on-exec flag, so the program keeps 0, 1 and 2
    // while the original descriptors close by themselves.
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) ::dup2(out, 1);
    if (!errLog.empty()) {
        // O_APPEND lets several programs share one log without overwriting each other. If the file
        // cannot be opened, the child keeps this process's error output.
        const int err = ::open(errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, 2);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
}

}  // namespace

// A pidfd becomes readable when its process ends. The exit status is not collected here, so a
// child's pid stays reserved and a later waitpid still finds it. No such process counts as ended;
// any other failure to open the pidfd gives false.
bool EndsWithin(pid_t pid, int timeoutMs)
{
    // The system call itself: glibc 2.36's <sys/pidfd.h> cannot be included from C++.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ready{fd, POLLIN, 0};
    int r;
    while ((r = ::poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return r > 0;
}

std::string FindProgram(const std::string& name)
{
    // The fixed folders come first because an ordinary user's PATH often lacks the sbin ones,
    // where servers are installed. The first match wins, and an empty result means not found.
    std::vector<std::string> dirs{"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream split(path);
        for (std::string dir; std::getline(split, dir, ':');)
            if (!dir.empty()) dirs.push_back(dir);
    }
    for (const auto& dir : dirs) {
        const std::string full = dir + "/" + name;
        if (::access(full.c_str(), X_OK) == 0) return full;
    }
    return {};
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& errLog)
{
    int in[2], out[2];
    // Close-on-exec matters here: a program that inherited the writing end of its own input would
    // never see that input end, even after CloseInput.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored from here on in the whole process, so writing to a child that has ended
    // makes WriteLine return false instead of killing the tests. The child inherits this setting
    // through execve.
    m_pid = Spawn(argv, env, in[0], out[1], errLog);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed by now on this side; with out[1] still open here, ReadLine would
    // never see the end of the output.
    m_in = in[1];
    m_out = out[0];
    if (m_pid < 0) Stop();
}

Child::~Child()
{
    Stop();
}

// The loop is needed because a pipe may take only part of the text. The call blocks while the pipe
// is full and the child does not read.
bool Child::WriteLine(const std::string& line)
{
    if (m_in < 0) return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(m_in, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

void Child::CloseInput()
{
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
}

// One read may bring more than a line, so the rest waits in m_buffer. After "a\nb" the first call
// gives "a"; the second gives "b" once the output ends, although no newline follows it; the third
// returns false. Lines already buffered are returned without looking at the time.
bool Child::ReadLine(std::string& line, int timeoutMs)
{
    // Fixed once, so that output arriving in small pieces cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        if (m_out < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{m_out, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t r = ::read(m_out, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        // End of output or an error: closing m_out makes later calls stop at the check above, once
        // the buffer is used up.
        if (r <= 0) {
            ::close(m_out);
            m_out = -1;
            if (m_buffer.empty()) return false;
            line.swap(m_buffer);
            m_buffer.clear();
            return true;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(r));
    }
}

// Also collects the exit status when the child has ended: the exit code, or -1 after a signal. The
// pid is then forgotten, since the system may give it to another process.
bool Child::Running()
{
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == m_pid) m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return false;
}

// Input is closed first, because a child that reads to the end of its input would otherwise never
// finish. There is no time limit and the output is not read here, so a child that writes more than
// the pipe holds must be read beforehand. Further calls return the stored status.
int Child::Wait()
{
    CloseInput();
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
    return m_status;
}

// Asks with SIGTERM, allows 5 seconds, then kills. Running comes first so that a child already
// gone is collected and no signal is sent to its old pid. May be called again, as pid and
// descriptors are reset.
void Child::Stop()
{
    CloseInput();
    if (m_pid > 0 && Running()) {
        ::kill(m_pid, SIGTERM);
        if (!EndsWithin(m_pid, kStopWaitMs)) ::kill(m_pid, SIGKILL);
    }
    Wait();
}

// Output and errors both go to the end of `log`, and input is empty, so no program can stop to ask
// a question. Returns the exit code, 127 if the program could not be executed, or -1 if the fork
// failed or a signal ended it.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log)
{
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, env, devnull, out, log);
    if (devnull >= 0) ::close(devnull);
    if (out >= 0) ::close(out);
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// grep -q succeeds on any match even if another file is missing, and -s silences the message about
// it, so neither place has to exist.
bool NtlmsspInstalled()
{
    // gss-ntlmssp registers its mechanism in a file of /etc/gss/mech.d.
    return RunProgram({"/bin/sh", "-c",
                       "grep -qs 1.3.6.1.4.1.311.2.2.10 /etc/gss/mech.d/*.conf /etc/gss/mech"},
                      {}, "/dev/null") == 0;
}

std::string KerberosRealm::MissingPrograms()
{
    std::string missing;
    for (const char* p : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit"})
        if (FindProgram(p).empty()) missing += std::string(missing.empty() ? "" : ", ") + p;
    // The gssapi import is tried only when python3 is there; otherwise one missing interpreter
    // would be listed as two missing things.
    if (::access("/usr/bin/python3", X_OK) != 0) {
        missing += std::string(missing.empty() ? "" : ", ") + "/usr/bin/python3";
    } else if (RunProgram({"/usr/bin/python3", "-c", "import gssapi"}, {}, "/dev/null") != 0) {
        missing += std::string(missing.empty() ? "" : ", ") + "python3-gssapi";
    }
    if (!NtlmsspInstalled()) missing += std::string(missing.empty() ? "" : ", ") + "gss-ntlmssp";
    return missing;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "norvik-gss-XXXXXX").string();
    // mkdtemp puts the final name into `pattern` itself and opens the folder to this user alone.
    // On failure m_path stays empty, which SetUp and Start check.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern;
    // A watcher removes the folder when this process ends without the destructor (a crash, a
    // sanitizer's abort, a kill): it waits for the end of a pipe that only this process holds.
    int watch[2];
    if (::pipe2(watch, O_CLOEXEC) != 0) return;
    // `outlive` is true because the watcher must survive this process. Its read returns when the
    // last writing end of the pipe closes; that end is close-on-exec, so other children do not
    // keep it open. The path is passed as $1 and not as part of the script, so the shell does not
    // interpret it.
    m_watcher = Spawn({"/bin/sh", "-c", "read -r _; exec rm -rf -- \"$1\"", "sh", m_path}, {},
                      watch[0], -1, {}, true);
    ::close(watch[0]);
    m_watch = watch[1];
}

ScratchFolder::~ScratchFolder()
{
    // Closing the pipe sets the watcher to work, and it is awaited so that two removals do not run
    // at once. The removal below covers a folder without a watcher; its error code keeps
    // exceptions out of the destructor.
    if (m_watch >= 0) ::close(m_watch);
    if (m_watcher > 0) {
        while (::waitpid(m_watcher, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// m_folder has to be declared before m_dir, since its path is read here.
KerberosRealm::KerberosRealm() : m_dir(m_folder.Path()) {}

KerberosRealm::~KerberosRealm()
{
    // The KDC has to end first: its database and logs lie in the folder, which goes with the
    // members after this body.
    Stop();
    // Later tests of the same process must not find a configuration whose folder is gone.
    if (m_applied) {
        // Only the names before '=' are used, hence the empty arguments. The variables are
        // removed, not set back to earlier values.
        for (const auto& entry : ClientEnvironment({}, {}))
            ::unsetenv(entry.substr(0, entry.find('=')).c_str());
    }
}

// Deleting the Child ends the process and waits for it. The null pointer allows a second call, as
// when Start has given up and the destructor follows.
void KerberosRealm::Stop()
{
    delete m_kdc;
    m_kdc = nullptr;
}

// The client keytab names a file that nothing here writes, so the Kerberos library cannot get
// tickets by itself from a keytab of the machine. Tests thus have just the tickets in `cache`.
std::vector<std::string> KerberosRealm::ClientEnvironment(const std::string& cache,
                                                          const std::string& ntlmUsers) const
{
    return {"KRB5_CONFIG=" + m_dir + "/krb5.conf", "KRB5RCACHEDIR=" + m_dir, "KRB5CCNAME=" + cache,
            "NTLM_USER_FILE=" + ntlmUsers, "KRB5_CLIENT_KTNAME=" + m_dir + "/no-client.keytab"};
}

// Changes this process's own environment, for clients that run inside the test. Call it before
// other threads read the environment. Entries are cut at the first '=', so a value may contain
// more of them.
void KerberosRealm::ApplyClientEnvironment(const std::string& cache,
                                           const std::string& ntlmUsers) const
{
    m_applied = true;
    for (const auto& entry : ClientEnvironment(cache, ntlmUsers)) {
        const auto eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

// Points the accepting side at the key of HTTP/localhost, which Start exports to http.keytab, and
// gives it a ticket cache apart from the client's.
std::vector<std::string> KerberosRealm::AcceptorEnvironment() const
{
    return {"KRB5_CONFIG=" + m_dir + "/krb5.conf", "KRB5RCACHEDIR=" + m_dir,
            "KRB5_KTNAME=FILE:" + m_dir + "/http.keytab", "NTLM_USER_FILE=" + NtlmUsers(),
            "KRB5CCNAME=FILE:" + m_dir + "/acceptor.ccache"};
}

std::vector<std::string> KerberosRealm::AcceptorCommand(const std::string& mech)
{
    return {"/usr/bin/python3",
            std::string(NORVIKINET_SOURCE_DIR) + "/tests/interop/gss_acceptor.py", mech};
}

// Returns an empty text on success and otherwise the reason, with the end of the logs where a
// program failed.
std::string KerberosRealm::Start()
{
    if (m_dir.empty()) return "cannot create a temporary folder";
    const std::string log = m_dir + "/setup.log";
    // Passwords of this realm are random for each run and written only to files of the folder.
    const std::string ntlmPassword = RandomText();
    // The second file has the same domain and user but another random password, for logins that
    // have to be refused.
    if (!WriteFile(NtlmUsers(),
                   std::string(kNtlmDomain) + ":" + kNtlmUser + ":" + ntlmPassword + "\n") ||
        !WriteFile(WrongNtlmUsers(),
                   std::string(kNtlmDomain) + ":" + kNtlmUser + ":" + RandomText() + "\n") ||
        !WriteFile(m_dir + "/kadm5.acl", ""))
        return "cannot write the realm's files";

    // Both configuration files name the port, so they are written anew for each attempt.
    for (int attempt = 0; attempt < kKdcStartAttempts; ++attempt) {
        m_port = FreePort();
        if (m_port == 0) return "no free loopback port";
        const std::string port = std::to_string(m_port);
        // The DNS and rdns lines keep the library from looking up or renaming hosts, so
        // "localhost" still matches HTTP/localhost. A udp_preference_limit of 1 makes it try TCP
        // first for any message above one byte.
        std::string krb5 =
            "[libdefaults]\n"
            "  default_realm = " +
            std::string(kRealm) +
            "\n"
            "  dns_lookup_kdc = false\n"
            "  dns_lookup_realm = false\n"
            "  dns_canonicalize_hostname = false\n"
            "  rdns = false\n"
            "  udp_preference_limit = 1\n"
            "[realms]\n"
            "  " +
            std::string(kRealm) +
            " = {\n"
            "    kdc = 127.0.0.1:" +
            port +
            "\n"
            "  }\n"
            "[domain_realm]\n"
            "  localhost = " +
            std::string(kRealm) + "\n";
        std::string kdc =
            "[kdcdefaults]\n"
            "  kdc_listen = 127.0.0.1:" +
            port +
            "\n"
            "  kdc_tcp_listen = 127.0.0.1:" +
            port +
            "\n"
            "[realms]\n"
            "  " +
            std::string(kRealm) +
            " = {\n"
            "    database_name = " +
            m_dir +
            "/principal\n"
            "    key_stash_file = " +
            m_dir +
            "/stash\n"
            "    acl_file = " +
            m_dir +
            "/kadm5.acl\n"
            "  }\n"
            "[logging]\n"
            "  kdc = FILE:" +
            m_dir + "/kdc.log\n";
        if (!WriteFile(m_dir + "/krb5.conf", krb5) || !WriteFile(m_dir + "/kdc.conf", kdc))
            return "cannot write the realm's configuration";
        // Without these variables the programs would read the machine's own Kerberos configuration
        // and database.
        const std::vector<std::string> env{"KRB5_CONFIG=" + m_dir + "/krb5.conf",
                                           "KRB5_KDC_PROFILE=" + m_dir + "/kdc.conf",
                                           "KRB5RCACHEDIR=" + m_dir};
        // The database does not depend on the port and stays for later attempts; creating it a
        // second time would fail.
        if (attempt == 0) {
            const std::string admin = FindProgram("kadmin.local");
            const std::string user = std::string(kUser);
            // The order matters: the database first, then each principal before its key is
            // exported. -s stores the master key in the stash file, so the KDC starts without
            // asking for a password.
            const std::vector<std::vector<std::string>> steps{
                {FindProgram("kdb5_util"), "create", "-s", "-r", kRealm, "-P", RandomText()},
                {admin, "-r", kRealm, "-q", "addprinc -randkey HTTP/localhost"},
                {admin, "-r", kRealm, "-q", "ktadd -k " + m_dir + "/http.keytab HTTP/localhost"},
                {admin, "-r", kRealm, "-q", "addprinc -randkey " + user},
                {admin, "-r", kRealm, "-q", "ktadd -k " + m_dir + "/user.keytab " + user}};
            for (const auto& step : steps) {
                if (RunProgram(step, env, log) != 0)
                    return step[0] + " " + step[1] + " failed:\n" + Tail(log);
            }
        }
        // -n keeps the KDC in the foreground, so that the Child holds the server itself and can
        // end it.
        m_kdc = new Child({FindProgram("krb5kdc"), "-n", "-r", kRealm}, env, m_dir + "/kdc.stderr");
        const auto deadline = std::chrono::steady_clock::now() + kPortWait;
        // Ends when the KDC exits, when the port answers or after 20 seconds; the poll without
        // descriptors is a pause of 20 ms.
        while (m_kdc->Running() && !PortAccepts(m_port) &&
               std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 20);
        // An answering port is not enough: if another program took it, that one answers while the
        // KDC has already ended.
        if (m_kdc->Running() && PortAccepts(m_port)) return {};
        Stop();  // the port was taken meanwhile, or the KDC failed: try another port
    }
    return "the KDC did not start:\n" + Tail(m_dir + "/kdc.stderr") + Tail(m_dir + "/kdc.log");
}

// Runs kinit once and remembers the cache. A failure leaves m_cache empty, so the caller gets an
// empty text and the next call tries again. The key comes from user.keytab, so no password is
// needed.
std::string KerberosRealm::TicketCache()
{
    if (!m_cache.empty()) return m_cache;
    const std::string cache = "FILE:" + m_dir + "/user.ccache";
    std::vector<std::string> env = ClientEnvironment(cache, NtlmUsers());
    if (RunProgram({FindProgram("kinit"), "-f", "-k", "-t", m_dir + "/user.keytab", kUser}, env,
                   m_dir + "/kinit.log") == 0)
        m_cache = cache;
    return m_cache;
}

// Static, so that the tests of a suite share one realm instead of each starting a KDC.
KerberosRealm* RealmTestSuite::s_realm = nullptr;
std::string RealmTestSuite::s_skip;
std::string RealmTestSuite::s_error;

// Only records what went wrong; SetUp reports it, so that each test shows its own skip or failure.
void RealmTestSuite::SetUpTestSuite()
{
    const std::string missing = KerberosRealm::MissingPrograms();
    if (!missing.empty()) {
        s_skip = "not installed: " + missing;
        return;
    }
    s_realm = new KerberosRealm();
    s_error = s_realm->Start();
}

// After a skip the pointer is null, and deleting that does nothing.
void RealmTestSuite::TearDownTestSuite()
{
    delete s_realm;
    s_realm = nullptr;
}

// A derived fixture with its own SetUp has to call this one, or its tests would run without a
// working realm.
void RealmTestSuite::SetUp()
{
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    ASSERT_TRUE(s_error.empty()) << s_error;
}

}  // namespace norvik::test
