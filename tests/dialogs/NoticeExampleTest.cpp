// The example application's server on a real X display (Xvfb), its loop driven from Qt's:
// the start notice before it listens, then a request with a foreign Referer (sent by curl)
// making the intrusion notice appear on the GUI thread, where the test reads and closes it.
#include "NoticeServer.h"

#include <norvikinet/dialogs/CQtMessageLoop.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>

#include "dialogs/ModalDriver.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvik {
namespace {

using test::ScratchDir;

class WatchedServer : public example::NoticeServer {
public:
    using NoticeServer::NoticeServer;
    // Records the call first and then lets the base class show the notice. The base call can last
    // until the dialog is closed, so the fields are already set while the notice is up.
    void NotifyIntrusion(const sIntrusionInfos& infos) override
    {
        ++intrusions;
        // Combined with the earlier value: a single call from another thread leaves it false for
        // good.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        lastType = infos.type;
        NoticeServer::NotifyIntrusion(infos);
    }
    int intrusions = 0;
    bool onGuiThread = true;
    // Holds -1 until the first notice arrives.
    std::int32_t lastType = -1;
};

// Runs in two stages: the start notice is answered while Start is still running, then a request
// from a separate curl process raises the intrusion notice inside this test's own event loop.
TEST(NoticeExampleTest, AForeignRefererShowsTheIntrusionNoticeOnTheGuiThread)
{
    // The notice's details are checked in French, whatever the locale of the run.
    const LanguageId language = GetInterfaceLanguage();
    SetInterfaceLanguage(kLangFrench);
    // Fresh directories keep the settings of whoever runs the test, such as a hidden notice, out
    // of it.
    ScratchDir config;
    ScratchDir state;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    ASSERT_EQ(QApplication::platformName(), "xcb");

    // Declared before the server and therefore destroyed after it.
    CQtMessageLoop driver;
    // Port 0 lets the system pick a free one; the URL below asks the server which it got.
    WatchedServer server(0, Chaine(NORVIKINET_SOURCE_DIR "/examples/serve-sample"), nullptr);
    // The start notice comes first; OK lets the server start.
    bool started = false;
    const auto start = test::DriveModal(
        [&] {
            // Start shows the notice itself, so it is run as the modal call. DriveModal wants an
            // int, hence the unused 0; the real outcome goes into the flag.
            started = server.Start();
            return 0;
        },
        [](QDialog& d) {
            EXPECT_NE(dynamic_cast<CDlgNotifyHTTPStart*>(&d), nullptr);
            d.findChild<QPushButton*>("1")->click();
        });
    ASSERT_TRUE(start.appeared);
    ASSERT_TRUE(started);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html";

    QEventLoop wait;
    QProcess curl;
    bool curlDone = false;
    QString details;
    bool dialogOnGuiThread = false;
    bool dialogClosed = false;
    // Polls for the notice, because it opens in a modal loop nested inside the wait and no call of
    // this test returns when it appears.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CDlgNotifyHTTPIntrusion*>(QApplication::activeModalWidget());
        // The flag prevents a second reading or click should a later tick still find the dialog
        // visible.
        if (dialog == nullptr || !dialog->isVisible() || dialogClosed) return;
        dialogOnGuiThread =
            dialog->thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
        // Read before the click below closes the dialog.
        details = dialog->findChild<QPlainTextEdit*>("28149")->toPlainText();
        dialogClosed = true;
        dialog->findChild<QPushButton*>("1")->click();
        // Two things must happen, the notice closed and curl finished, in either order. Whichever
        // comes last ends the wait, so each handler checks the other's flag.
        if (curlDone) wait.quit();
    });
    QObject::connect(&curl, &QProcess::finished, [&] {
        curlDone = true;
        if (dialogClosed) wait.quit();
    });
    // Ends the wait after 30 seconds if one of the two never comes; the checks after the loop then
    // tell which.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
    poll.start();
    bound.start(30000);
    // The body is thrown away and only the status code is printed, so the output is exactly "403".
    // The -e option sets the foreign Referer.
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-e",
                        "http://example.com/page", QString::fromStdString(url)});
    wait.exec();
    poll.stop();

    EXPECT_TRUE(dialogClosed) << "no intrusion notice within the bound";
    EXPECT_TRUE(dialogOnGuiThread);
    EXPECT_TRUE(server.onGuiThread);
    EXPECT_EQ(server.intrusions, 1);
    EXPECT_EQ(server.lastType, sIntrusionInfos::IntrusionInvalidReferer);
    ASSERT_TRUE(curlDone);
    EXPECT_EQ(curl.readAllStandardOutput(), "403");
    EXPECT_TRUE(details.contains("\tReferer: http://example.com/page\n")) << details.toStdString();
    EXPECT_TRUE(details.startsWith(QString::fromUtf8("Type: Référence (Referer) non valide\n")))
        << details.toStdString();
    // Shows that the server's work really went through the Qt driver.
    EXPECT_GT(driver.Dispatches(), 0u);
    server.Stop();
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    SetInterfaceLanguage(language);
}

}  // namespace
}  // namespace norvik
