// norvik-formsync: a PDF form on this machine kept in step with an SQLite database through the
// embedded server, the job the library exists for.
//   norvik-formsync [--port N] [--gui] [--form FILE]
// The database and the server's log are kept in $XDG_STATE_HOME/Norvik/norvik-formsync/.
// Open http://127.0.0.1:PORT/forms/1.pdf in a PDF reader, change the fields, press Envoyer.
#include "FormStore.h"
#include "FormSyncServer.h"
#include "Notices.h"

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/http_server/EHTTPServerLog.h>
#include <norvikinet/http_server/RecurseCreateDirectory.h>
#include <norvikinet/platform/MessageLoop.h>
#include <norvikinet/platform/SignalWatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef FORMSYNC_BLANK_FORM
#define FORMSYNC_BLANK_FORM ""
#endif

namespace {

constexpr unsigned short kDefaultPort = 8081;

int Usage(const char* problem)
{
    if (problem != nullptr) std::fprintf(stderr, "norvik-formsync: %s\n", problem);
    std::fprintf(problem != nullptr ? stderr : stdout,
                 "usage: norvik-formsync [--port N] [--gui] [--form FILE]\n"
                 "  --port N     the port of 127.0.0.1 to serve on (default %u; 0: any free one)\n"
                 "  --gui        show the notices as dialogs (needs a display)\n"
                 "  --form FILE  the blank PDF form (default: the sample form)\n",
                 static_cast<unsigned>(kDefaultPort));
    return problem != nullptr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace norvik;
    using namespace norvik::formsync;

    unsigned long port = kDefaultPort;
    bool gui = false;
    std::string blankForm = FORMSYNC_BLANK_FORM;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtoul(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || port > 65535) {
                return Usage("--port needs a number of 0 to 65535");
            }
        } else if (arg == "--gui") {
            gui = true;
        } else if (arg == "--form" && i + 1 < argc) {
            blankForm = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            return Usage(nullptr);
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }

    // The server's log and the database share the application's state folder.
    AppInfo::SetShortName("norvik-formsync");
    AppInfo::SetName("norvik-formsync");
    const Chaine folder = EHTTPServerLog::DefaultFolder();
    if (!RecurseCreateDirectory(folder)) {
        std::fprintf(stderr, "norvik-formsync: cannot create %s\n", folder.c_str());
        return 1;
    }
    FormSyncConfig config;
    config.databasePath = std::string(std::string_view(folder)) + "/forms.sqlite";
    config.blankFormPath = blankForm;
    try {
        FormStore store(config.databasePath);  // creates the tables and samples on first start
    } catch (const StoreError& e) {
        std::fprintf(stderr, "norvik-formsync: the database: %s\n", e.what());
        return 1;
    }

    auto& loop = platform::MessageLoop::Current();
    std::unique_ptr<Frontend> frontend;
    // Before any thread exists (Qt's, the workers), so that all inherit the blocked signals.
    platform::SignalWatch signals(
        loop, {platform::SignalWatch::kInterrupt, platform::SignalWatch::kTerminate},
        [&](int) { frontend->Quit(); });
    if (gui) {
        std::string whyNot;
        frontend = MakeDialogFrontend(whyNot);
        if (!frontend) {
            std::printf("--gui: %s; the notices are printed instead.\n", whyNot.c_str());
        }
    }
    if (!frontend) frontend = MakeTerminalFrontend();

    FormSyncServer server(static_cast<unsigned short>(port), config, *frontend);
    if (!server.Start()) {
        if (!server.StartError().empty()) {
            std::fprintf(stderr, "norvik-formsync: cannot listen on port %lu: %s\n", port,
                         server.StartError().c_str());
        } else {
            std::fprintf(stderr, "norvik-formsync: the start was cancelled\n");
        }
        return 1;
    }
    std::printf(
        "Serving the forms at http://127.0.0.1:%u/forms/ (records 1 to 3)\n"
        "  open %s in a PDF reader\n"
        "  database: %s\n"
        "  log: %s\n"
        "Ctrl-C stops the server.\n",
        static_cast<unsigned>(server.Port()), server.RecordUrl(1, ".pdf").c_str(),
        config.databasePath.c_str(), server.Log().FilePath().c_str());
    std::fflush(stdout);

    frontend->Run();
    server.Stop();
    std::printf("Stopped.\n");
    return 0;
}
