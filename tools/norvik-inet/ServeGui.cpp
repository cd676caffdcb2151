// serve --gui on the dialogs library, or the reason it is not there.
#include "ServeGui.h"

#include <cstdlib>

#if NORVIKINET_HAVE_DIALOGS
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>
#include <norvikinet/dialogs/CQtMessageLoop.h>

#include <QApplication>
#endif

namespace norvik::tool {

namespace {

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

#if NORVIKINET_HAVE_DIALOGS

std::string GuiUnavailableReason()
{
    if (!HasDisplay()) {
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop "
               "session, or without --gui)";
    }
    return {};
}

struct ServeGui::Impl {
    int argc = 1;
    char name[12] = "norvik-inet";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    CQtMessageLoop driver;
};

ServeGui::ServeGui() : m_impl(std::make_unique<Impl>()) {}

ServeGui::~ServeGui() = default;

bool ServeGui::NotifyStart()
{
    return CDlgNotifyHTTPStart().DoModal() == CDlgNotifyHTTPStart::kResultOk;
}

void ServeGui::NotifyIntrusion(const sIntrusionInfos& infos)
{
    CDlgNotifyHTTPIntrusion(infos).DoModal();
}

int ServeGui::Run()
{
    return QApplication::exec();
}

void ServeGui::Quit()
{
    QApplication::quit();
}

#else

std::string GuiUnavailableReason()
{
    return "this norvik-inet was built without the dialogs library (Qt 6 Widgets was not found "
           "when it was built; ./dev deps installs qt6-base-dev)";
}

struct ServeGui::Impl {};

ServeGui::ServeGui() = default;

ServeGui::~ServeGui() = default;

bool ServeGui::NotifyStart()
{
    return true;
}

void ServeGui::NotifyIntrusion(const sIntrusionInfos&) {}

int ServeGui::Run()
{
    return 1;
}

void ServeGui::Quit() {}

#endif

}  // namespace norvik::tool
