// The dialogs module of serve --gui: a Qt application whose loop drives the server's
// (CQtMessageLoop), and the library's notice dialogs. Loaded by the tool only for --gui.
#include "ServeGuiBackend.h"

#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>
#include <norvikinet/dialogs/CQtMessageLoop.h>

#include <QApplication>

namespace norvik::tool {
namespace {

class QtServeGui final : public ServeGuiBackend {
public:
    bool NotifyStart() override
    {
        return CDlgNotifyHTTPStart().DoModal() == CDlgNotifyHTTPStart::kResultOk;
    }
    void NotifyIntrusion(const sIntrusionInfos& infos) override
    {
        CDlgNotifyHTTPIntrusion(infos).DoModal();
    }
    int Run() override { return QApplication::exec(); }
    void Quit() override { QApplication::quit(); }

private:
    int m_argc = 1;
    char m_name[12] = "norvik-inet";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app{m_argc, m_argv};
    CQtMessageLoop m_driver;
};

}  // namespace
}  // namespace norvik::tool

extern "C" __attribute__((visibility("default"))) norvik::tool::ServeGuiBackend*
norvik_inet_serve_gui_create()
{
    return new norvik::tool::QtServeGui;
}
