// norvik-inet serve --gui on a display (the Xvfb of this test program): the server runs under
// Qt's loop and answers; without a display it refuses and says why.
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>

#include <http_server/ServerHarness.h>
#include <support/RunTool.h>
#include <support/ScratchDir.h>
#include <tools/ServeProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvik {
namespace {

using test::ScratchDir;
using test::ServeProcess;

// Sets an environment variable for the test's lifetime (children inherit it).
class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(ServeGui, ServesUnderQtsLoopWhenADisplayIsThere)
{
    ScratchDir config;
    ScratchDir state;
    EnvGuard home("XDG_CONFIG_HOME", config.Path());
    EnvGuard lsan("LSAN_OPTIONS", "suppressions=" NORVIKINET_SOURCE_DIR "/tests/dialogs/lsan.supp");
    // Both notices hidden, as a user who ticked their boxes: nothing waits for a click.
    CDlgNotifyHTTPStart::SetMustShow(false);
    CDlgNotifyHTTPIntrusion::SetMustShow(false);
    ServeProcess serve({"serve", "--gui", "--port", "0"}, state.Path());
    const unsigned short port = serve.Port();
    ASSERT_NE(port, 0) << serve.Text();
    const std::string answer = test::Exchange(port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(test::StatusOf(answer), 200) << answer;
    const std::string refused =
        test::Exchange(port, "GET / HTTP/1.0\r\nReferer: http://example.com/x\r\n\r\n");
    EXPECT_EQ(test::StatusOf(refused), 403) << refused;
    EXPECT_TRUE(serve.WaitFor("IntrusionInvalidReferer")) << serve.Text();
    EXPECT_EQ(serve.Interrupt(), 0) << serve.Text();
}

TEST(ServeGui, SaysWhyWithoutADisplay)
{
    ScratchDir state;
    // Set here, not as RunTool's extra entries: those come after the inherited DISPLAY.
    EnvGuard display("DISPLAY", "");
    EnvGuard wayland("WAYLAND_DISPLAY", "");
    const auto result =
        test::RunTool({"serve", "--gui", "--port", "0"}, "", {"XDG_STATE_HOME=" + state.Path()});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(
        result.err.find("serve --gui: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("Serving"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace norvik
