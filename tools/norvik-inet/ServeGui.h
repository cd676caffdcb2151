// serve --gui: the embedded server's notices as the library's dialogs, on a Qt application
// whose loop drives the server's (CQtMessageLoop). Available when the tool was built with the
// dialogs library and a display is there.
#pragma once

#include <norvikinet/http_server/sIntrusionInfos.h>

#include <memory>
#include <string>

namespace norvik::tool {

/// Why the dialogs cannot be shown (no dialogs library, no display); empty when they can.
std::string GuiUnavailableReason();

/// The Qt application of serve --gui; make it on the main thread before the server starts.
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
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvik::tool
