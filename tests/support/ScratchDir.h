// A scratch folder for file tests, removed with its content at the end of the test, and the
// whole-file reads and writes the tests check files with.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace norvik::test {

/// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Replaces the file at `path` with `content`.
inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

class ScratchDir {
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = (tmp && *tmp) ? tmp : "/tmp";
        tmpl += "/norvik-test-XXXXXX";
        if (mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    static void Write(const std::string& path, const std::string& content)
    {
        WriteFile(path, content);
    }
    static std::string Read(const std::string& path) { return ReadFile(path); }

private:
    std::string m_path;
};

}  // namespace norvik::test
