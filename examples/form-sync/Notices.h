// How the example shows the server's notices: always as lines on standard output, and with
// --gui as the library's notice dialogs when they were built and a display is there. A
// front end also runs the user-interface thread's loop (the library's, or Qt's driving it).
#pragma once

#include "FormSyncServer.h"

#include <memory>
#include <string>

namespace norvik::formsync {

class Frontend : public NoticeSink {
public:
    /// Runs the user-interface thread's loop until Quit; returns its code.
    virtual int Run() = 0;
    /// Ends Run; on the user-interface thread.
    virtual void Quit() = 0;
};

/// One readable line for an intrusion notice: its kind, the client, what it asked for.
std::string IntrusionLine(const sIntrusionInfos& infos);

/// The front end that prints the notices and runs the library's message loop.
std::unique_ptr<Frontend> MakeTerminalFrontend();
/// The front end of the dialogs (printing too); null, with the reason in `whyNot`, when this
/// build has no dialogs library or no display is there. Make it before any server starts.
std::unique_ptr<Frontend> MakeDialogFrontend(std::string& whyNot);

}  // namespace norvik::formsync
