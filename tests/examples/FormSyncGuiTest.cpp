// norvik-formsync --gui on a display (the Xvfb of this test program): with the start notice
// hidden, as a user who ticked its box, the server starts under Qt's loop, and a request with
// a foreign Referer puts the library's intrusion dialog on the screen.
#include "examples/FormSyncProcess.h"

#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>

#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvik {
namespace {

using namespace norvik::test;

// The names of the top-level windows on the display.
std::string Windows()
{
    return RunTool({"-root", "-tree"}, {}, {}, "/usr/bin/xwininfo").out;
}

TEST(FormSyncGui, AnIntrusionShowsTheDialog)
{
    ScratchDir config;
    ScratchDir state;
    // The example reads the notices' settings from here: the start notice is hidden.
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    CDlgNotifyHTTPStart::SetMustShow(false);
    CDlgNotifyHTTPIntrusion::SetMustShow(true);

    FormSync app(state.Path(), {"--gui"});
    ASSERT_TRUE(app.Started()) << app.Output();
    EXPECT_EQ(app.Output().find("printed instead"), std::string::npos) << app.Output();
    EXPECT_EQ(Windows().find("Avertissement de s"), std::string::npos);

    // The refusal is answered first; the notice comes after, on the GUI thread.
    const Reply reply =
        Exchange(app.Port(), Request("POST", "/forms/1", "application/x-www-form-urlencoded",
                                     "name=x", "Referer: http://example.com/\r\n"));
    EXPECT_EQ(reply.status, 403);
    EXPECT_TRUE(WaitUntil([&] { return app.Notices() == 1; })) << app.Output();
    EXPECT_NE(app.Output().find("intrusion: IntrusionInvalidReferer"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] {
        return Windows().find("Avertissement de s") != std::string::npos;
    })) << Windows();
    // The dialog is modal and waits for a click; the child is killed with the test's end.
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace norvik
