// A Python script of tests/interop/ run by Debian's /usr/bin/python3 as a loopback HTTP peer
// (http_peer_server.py, http_file_server.py, mime_form_server.py): it prints its port once it
// listens and serves until its stdin closes; its stderr goes to a log file.
#pragma once

#include "interop/KerberosRealm.h"

#include <string>
#include <vector>

#include <unistd.h>

namespace norvik::test {

class PythonPeer {
public:
    static constexpr const char* kPython = "/usr/bin/python3";

    /// True when the interpreter is not installed (the test skips).
    static bool Missing() { return ::access(kPython, X_OK) != 0; }
    /// The full path of a script of tests/interop/.
    static std::string Script(const std::string& name)
    {
        return std::string(NORVIKINET_SOURCE_DIR) + "/tests/interop/" + name;
    }

    /// Starts `script` with `args`, stderr appended to `log`, and waits for its port.
    PythonPeer(const std::string& script, const std::vector<std::string>& args,
               const std::string& log)
        : m_child(Arguments(script, args), {}, log)
    {
        std::string line;
        if (m_child.Started() && m_child.ReadLine(line)) m_port = std::stoi(line);
    }
    ~PythonPeer() { Finish(); }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    /// The port it listens on; 0 when it did not start.
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    /// Closes its stdin and waits for its end (stopped after 5 s): its exit status.
    int Finish()
    {
        if (!m_finished && m_child.Started()) {
            m_finished = true;
            m_child.CloseInput();
            if (!EndsWithin(m_child.Pid(), 5000)) m_child.Stop();
            m_status = m_child.Wait();
        }
        return m_status;
    }

private:
    static std::vector<std::string> Arguments(const std::string& script,
                                              const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{kPython, Script(script)};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    Child m_child;
    int m_port = 0;
    bool m_finished = false;
    int m_status = -1;
};

}  // namespace norvik::test
