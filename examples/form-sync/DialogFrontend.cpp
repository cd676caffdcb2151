// --gui: the start and intrusion notices as the library's dialogs, on a Qt application whose
// loop drives the library's (CQtMessageLoop), so that NotifyIntrusion runs on the GUI thread.
// Without the dialogs library in this build, MakeDialogFrontend says so.
#include "Notices.h"

#if FORMSYNC_HAVE_DIALOGS
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>
#include <norvikinet/dialogs/CQtMessageLoop.h>

#include <QApplication>
#endif

#include <cstdio>

namespace norvik::formsync {

#if FORMSYNC_HAVE_DIALOGS

namespace {

class DialogFrontend : public Frontend {
public:
    DialogFrontend() : m_terminal(MakeTerminalFrontend()) {}

    bool Start(unsigned short port) override
    {
        m_terminal->Start(port);
        return CDlgNotifyHTTPStart().DoModal() == CDlgNotifyHTTPStart::kResultOk;
    }
    void Intrusion(const sIntrusionInfos& infos) override
    {
        m_terminal->Intrusion(infos);
        CDlgNotifyHTTPIntrusion(infos).DoModal();
    }
    int Run() override { return QApplication::exec(); }
    void Quit() override { QApplication::quit(); }

private:
    int m_argc = 1;
    char m_name[16] = "norvik-formsync";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app{m_argc, m_argv};
    CQtMessageLoop m_driver;  // after the application, on its thread
    std::unique_ptr<Frontend> m_terminal;
};

}  // namespace

std::unique_ptr<Frontend> MakeDialogFrontend(std::string& whyNot)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        whyNot = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    return std::make_unique<DialogFrontend>();
}

#else

std::unique_ptr<Frontend> MakeDialogFrontend(std::string& whyNot)
{
    whyNot = "this build has no dialogs library (Qt 6 Widgets was not found)";
    return nullptr;
}

#endif

}  // namespace norvik::formsync
