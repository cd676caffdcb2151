// The interface between the tool and its dialogs module (norvik-inet-gui.so): the module holds
// the Qt application and the notice dialogs, so that only serve --gui loads Qt.
#pragma once

#include <norvikinet/http_server/sIntrusionInfos.h>

namespace norvik::tool {

/// The Qt side of serve --gui, made by the module's entry point on the main thread.
class ServeGuiBackend {
public:
    virtual ~ServeGuiBackend() = default;
    /// The start notice: true for OK (or when it is hidden), false for Annuler.
    virtual bool NotifyStart() = 0;
    /// The intrusion notice for `infos`, modal, until the user closes it.
    virtual void NotifyIntrusion(const sIntrusionInfos& infos) = 0;
    /// Runs Qt's loop (and with it the server's) until Quit.
    virtual int Run() = 0;
    virtual void Quit() = 0;
};

/// The module's entry point, by this name: a new backend, owned by the caller.
using ServeGuiCreate = ServeGuiBackend* (*)();
inline constexpr const char* kServeGuiCreateName = "norvik_inet_serve_gui_create";

}  // namespace norvik::tool
