// Uses the installed dialogs component: its headers and its library, without showing anything.
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>
#include <norvikinet/dialogs/CQtMessageLoop.h>

#include <cstdio>

int main()
{
    // Reads the settings only; a missing value means the notices are shown.
    const bool start = norvik::CDlgNotifyHTTPStart::MustShow();
    const bool intrusion = norvik::CDlgNotifyHTTPIntrusion::MustShow();
    std::printf("consumer_dialogs %d %d\n", start ? 1 : 0, intrusion ? 1 : 0);
    return 0;
}
