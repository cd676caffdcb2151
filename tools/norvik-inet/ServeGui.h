// serve --gui: the embedded server's notices as the library's dialogs, on a Qt application
// whose loop drives the server's (CQtMessageLoop). The dialogs live in a module of the tool
// (norvik-inet-gui.so) that is loaded only here, so that no other command pays for Qt.
#pragma once

#include <norvikinet/http_server/sIntrusionInfos.h>

#include <memory>
#include <string>

namespace norvik::tool {

class ServeGuiBackend;

/// Why the dialogs cannot be shown (no dialogs module, no display, the module does not load);
/// empty when they can.
std::string GuiUnavailableReason();

/// The Qt application of serve --gui; make it on the main thread before the server starts,
/// once GuiUnavailableReason() is empty.
class ServeGui {
public:
    ServeGui();
    ~ServeGui();
    ServeGui(const ServeGui&) = delete;
    ServeGui& operator=(const ServeGui&) = delete;

    /// The start notice: true for OK (or when it is hidden), false for Annuler.
    bool NotifyStart();
    /// The intrusion notice for `infos`, modal, until the user closes it.
    void NotifyIntrusion(const sIntrusionInfos& infos);
    /// Runs Qt's loop (and with it the server's) until Quit.
    int Run();
    void Quit();

private:
    std::unique_ptr<ServeGuiBackend> m_backend;
};

}  // namespace norvik::tool
