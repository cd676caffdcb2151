// The message-box and debug handlers.
#include <norvikinet/platform/UserNotice.h>

#include <norvikinet/platform/CodePage.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace norvik::platform {
namespace {

// Routes user messages and debug traces to an installed handler or to stderr. One mutex guards
// both handler slots. The output functions copy the handler under the lock and call it after
// release, so a handler may itself install another or show a message without deadlock. A replaced
// handler can therefore still be running in another thread when its setter returns.
std::mutex g_lock;

MessageBoxHandler& BoxHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

DebugHandler& TraceHandler()
{
    static DebugHandler handler;
    return handler;
}

void WriteStderr(const Chaine& text)
{
    std::string utf8 = NativeToUtf8(text.view());
    if (utf8.empty() || utf8.back() != '\n') utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

bool DebugEnvSet()
{
    // Evaluated once, at the first call, so later changes to the variable have no effect. Unset,
    // empty and "0" all mean off.
    static const bool set = [] {
        const char* v = std::getenv("NORVIKINET_DEBUG");
        return v && *v && std::string_view(v) != "0";
    }();
    return set;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard guard(g_lock);
    // A moved-from std::function has an unspecified value, so the slot must be assigned before the
    // lock is released.
    MessageBoxHandler previous = std::move(BoxHandler());
    BoxHandler() = std::move(handler);
    return previous;
}

void ShowMessageBox(const Chaine& text, unsigned int flags, unsigned int helpContext)
{
    MessageBoxHandler handler;
    {
        std::lock_guard guard(g_lock);
        handler = BoxHandler();
    }
    if (handler)
        handler(text, flags, helpContext);
    else
        WriteStderr(text);
}

DebugHandler SetDebugHandler(DebugHandler handler)
{
    std::lock_guard guard(g_lock);
    DebugHandler previous = std::move(TraceHandler());
    TraceHandler() = std::move(handler);
    return previous;
}

bool DebugEnabled()
{
    std::lock_guard guard(g_lock);
    return TraceHandler() || DebugEnvSet();
}

void DebugOutput(const Chaine& text)
{
    DebugHandler handler;
    {
        std::lock_guard guard(g_lock);
        handler = TraceHandler();
    }
    if (handler)
        handler(text);
    else if (DebugEnvSet())
        WriteStderr(text);
}

}  // namespace norvik::platform
