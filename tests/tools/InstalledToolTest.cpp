// The tool as `cmake --install` leaves it: found beside its library, with its man page and its
// bash completion, and following the same conventions as in the build tree.
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace norvik::test {
namespace {

class InstalledToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = new ScratchDir;
        const ToolResult install =
            RunTool({"--install", NORVIKINET_BUILD_DIR, "--prefix", s_prefix->Path()}, {}, {},
                    NORVIKINET_CMAKE_COMMAND);
        s_installed = install.status == 0;
        s_installLog = install.out + install.err;
    }
    static void TearDownTestSuite()
    {
        delete s_prefix;
        s_prefix = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_installed) << s_installLog; }

    static std::string Tool() { return s_prefix->File("bin/norvik-inet"); }

    static ScratchDir* s_prefix;
    static bool s_installed;
    static std::string s_installLog;
};

ScratchDir* InstalledToolTest::s_prefix = nullptr;
bool InstalledToolTest::s_installed = false;
std::string InstalledToolTest::s_installLog;

TEST_F(InstalledToolTest, ManPageAndCompletionAreInstalled)
{
    const std::string completion = s_prefix->File("share/bash-completion/completions/norvik-inet");
    EXPECT_TRUE(std::filesystem::is_regular_file(completion));
    if (NORVIKINET_HAVE_MAN_PAGE) {
        const std::string page = s_prefix->File("share/man/man1/norvik-inet.1");
        ASSERT_TRUE(std::filesystem::is_regular_file(page));
        const std::string text = ScratchDir::Read(page);
        EXPECT_NE(text.find(".TH NORVIK-INET \"1\""), std::string::npos) << text.substr(0, 200);
        // Every command is in the page, with its options.
        for (const char* word : {"convert", "url encode", "keep\\-slash", "mime type", "auth"})
            EXPECT_NE(text.find(word), std::string::npos) << word;
        // man(1) reads it (groff's own check of the page).
        const ToolResult man =
            RunTool({"-l", "-P", "cat", page}, {}, {"MANWIDTH=80"}, "/usr/bin/man");
        if (man.status != 127) {
            EXPECT_EQ(man.status, 0) << man.err;
            EXPECT_NE(man.out.find("norvik-inet"), std::string::npos);
        }
    }
}

// Bash itself completes with the installed script: commands, operations and options.
TEST_F(InstalledToolTest, BashCompletes)
{
    const std::string completion = s_prefix->File("share/bash-completion/completions/norvik-inet");
    const struct {
        const char* words;  // the command line, the last word being completed
        const char* reply;
    } cases[] = {
        {"norvik-inet con", "convert"},
        {"norvik-inet url e", "encode"},
        {"norvik-inet url encode --k", "--keep-slash"},
        {"norvik-inet convert --t", "--to"},
        {"norvik-inet --lan", "--lang"},
        {"norvik-inet mime t", "type"},
        {"norvik-inet form --header", "--header-only"},
        {"norvik-inet convert --to ", ""},  // a value: left to file names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string script = "source '" + completion +
                                   "'; COMP_WORDS=($WORDS); [[ $WORDS == *' ' ]] && "
                                   "COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                   "_norvik_inet; echo \"${COMPREPLY[*]}\"";
        const ToolResult r =
            RunTool({"--norc", "-c", script}, {}, {std::string("WORDS=") + c.words}, "/bin/bash");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.reply) + "\n");
    }
}

TEST_F(InstalledToolTest, FollowsTheConventions)
{
    for (const char* command : {"convert", "url", "form", "mime", "auth", "encode"}) {
        SCOPED_TRACE(command);
        const ToolResult help = RunTool({command, "--help"}, {}, {}, Tool());
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find(std::string("usage: norvik-inet ") + command), std::string::npos);
    }
    const ToolResult converted =
        RunTool({"convert", "--from=latin1", "--to=UTF-8"}, "\xE9", {}, Tool());
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, "\xC3\xA9");
    const ToolResult full =
        RunTool({"-c", "exec \"$0\" \"$@\" >/dev/full", Tool(), "url", "parse", "http://h/"}, {},
                {"LANG=C"}, "/bin/sh");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// serve --gui's dialogs module lies where the installed tool looks for it, and the dynamic
// loader finds everything it needs from the prefix alone.
TEST_F(InstalledToolTest, DialogsModuleIsInstalledAndResolves)
{
    if (!NORVIKINET_HAVE_GUI_MODULE) GTEST_SKIP() << "built without the dialogs library";
    const std::string module =
        s_prefix->File(NORVIKINET_INSTALL_LIBDIR "/norvik-inet/norvik-inet-gui.so");
    ASSERT_TRUE(std::filesystem::is_regular_file(module)) << module;
    const ToolResult ldd = RunTool({module}, {}, {"LD_LIBRARY_PATH="}, "/usr/bin/ldd");
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
    // The dialogs library comes from the prefix, not from the build tree.
    const std::size_t line = ldd.out.find("libnorvikinet-dialogs.so");
    ASSERT_NE(line, std::string::npos) << ldd.out;
    const std::string resolved = ldd.out.substr(line, ldd.out.find('\n', line) - line);
    EXPECT_NE(resolved.find("=> " + s_prefix->Path() + "/"), std::string::npos) << resolved;
    // The tool itself no longer loads Qt.
    const ToolResult tool = RunTool({Tool()}, {}, {"LD_LIBRARY_PATH="}, "/usr/bin/ldd");
    EXPECT_EQ(tool.out.find("libQt6"), std::string::npos) << tool.out;
}

}  // namespace
}  // namespace norvik::test
