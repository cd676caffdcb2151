// serve --gui: finds and loads the dialogs module, or says why it cannot.
#include "ServeGui.h"

#include "ServeGuiBackend.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if NORVIKINET_HAVE_DIALOGS
#include <dlfcn.h>
#endif

namespace norvik::tool {

namespace {

#if NORVIKINET_HAVE_DIALOGS

// Checks whether the notice dialogs can be shown, loads their module with dlopen and forwards the
// server's notices to the backend it makes. GuiUnavailableReason looks for a display before it
// loads anything; LoadModule keeps its one result for the process, and the ServeGui constructor
// takes the entry point from that same result. Without a backend, ServeGui still answers: the
// start is accepted, notices are dropped and Run returns 1.
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The module's entry point, or why there is none. Loaded once and never unloaded: Qt keeps
// process-wide state that must outlive the application object.
struct Module {
    ServeGuiCreate create = nullptr;
    std::string error;
};

const Module& LoadModule()
{
    // Runs once, on the first call; a failure is kept as well, so a later call does not try again.
    static const Module module = [] {
        Module m;
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) {
            m.error = "the tool's own path is unknown (" + ec.message() + ")";
            return m;
        }
        // Beside the tool in the build tree; in the library folder's norvik-inet/ once installed.
        const std::filesystem::path dir = exe.parent_path();
        std::filesystem::path path = dir / NORVIKINET_GUI_MODULE;
        // With an error code, exists does not throw; a failed check leads to the installed path.
        if (!std::filesystem::exists(path, ec)) {
            path = (dir / NORVIKINET_GUI_MODULE_INSTALLED_DIR / NORVIKINET_GUI_MODULE)
                       .lexically_normal();
        }
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of at a
        // later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            m.error = "the dialogs module does not load (" + std::string(why ? why : "") + ")";
            return m;
        }
        m.create = reinterpret_cast<ServeGuiCreate>(dlsym(handle, kServeGuiCreateName));
        if (m.create == nullptr)
            m.error = "the dialogs module " + path.string() + " has no entry point";
        return m;
    }();
    return module;
}

#endif

}  // namespace

std::string GuiUnavailableReason()
{
#if NORVIKINET_HAVE_DIALOGS
    // Comes first because Qt ends the process when a QApplication finds no display.
    if (!HasDisplay()) {
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop "
               "session, or without --gui)";
    }
    return LoadModule().error;
#else
    return "this norvik-inet was built without the dialogs library (Qt 6 Widgets was not found "
           "when it was built; ./dev deps installs qt6-base-dev)";
#endif
}

ServeGui::ServeGui()
{
#if NORVIKINET_HAVE_DIALOGS
    if (const ServeGuiCreate create = LoadModule().create) m_backend.reset(create());
#endif
}

ServeGui::~ServeGui() = default;

bool ServeGui::NotifyStart()
{
    return m_backend == nullptr || m_backend->NotifyStart();
}

void ServeGui::NotifyIntrusion(const sIntrusionInfos& infos)
{
    if (m_backend != nullptr) m_backend->NotifyIntrusion(infos);
}

int ServeGui::Run()
{
    return m_backend == nullptr ? 1 : m_backend->Run();
}

void ServeGui::Quit()
{
    if (m_backend != nullptr) m_backend->Quit();
}

}  // namespace norvik::tool
