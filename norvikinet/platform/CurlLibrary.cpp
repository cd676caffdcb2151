// CurlLibrary: libcurl loaded with dlopen on first use, its entry points looked up once.
#include <norvikinet/platform/detail/CurlLibrary.h>

#include <norvikinet/platform/detail/LoadedSymbol.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace norvik::platform::curl {

namespace {

// The types come from curl's own header through decltype, which evaluates nothing, so the compiler
// checks each signature while the program needs no link to libcurl. A new entry point takes a
// field here, a look-up in Open and, to be callable from outside, a forwarding function below.
struct Functions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    // These two are variadic in libcurl, so a forwarding function could not pass their arguments
    // on; the pointers themselves are handed out at the end.
    detail::SetOpt easy_setopt = nullptr;
    detail::GetInfo easy_getinfo = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_getdate) getdate = nullptr;
};

// All null until Open has succeeded, and written just once, under the once_flag in Load. The
// forwarding functions read it without a lock or a null check, so a caller must first have seen
// Load return true.
Functions g_api;
std::string g_error;
bool g_loaded = false;

bool Open()
{
    // A bare name: the system's library folders, as the linker would have found it.
    void* module = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror clears its message when read, so it is called once and kept; it may also give
        // null, which std::string cannot take.
        const char* why = ::dlerror();
        g_error = std::string("libcurl cannot be loaded: ") + (why ? why : kLibraryName);
        return false;
    }
    // Filled apart from g_api, so that a failure halfway leaves the shared table entirely null
    // rather than partly set.
    Functions api;
    // The chain stops at the first name that is missing.
    const bool all =
        FindLoadedSymbol(module, "curl_global_init", api.global_init) &&
        FindLoadedSymbol(module, "curl_easy_init", api.easy_init) &&
        FindLoadedSymbol(module, "curl_easy_cleanup", api.easy_cleanup) &&
        FindLoadedSymbol(module, "curl_easy_reset", api.easy_reset) &&
        FindLoadedSymbol(module, "curl_easy_pause", api.easy_pause) &&
        FindLoadedSymbol(module, "curl_easy_strerror", api.easy_strerror) &&
        FindLoadedSymbol(module, "curl_easy_setopt", api.easy_setopt) &&
        FindLoadedSymbol(module, "curl_easy_getinfo", api.easy_getinfo) &&
        FindLoadedSymbol(module, "curl_multi_init", api.multi_init) &&
        FindLoadedSymbol(module, "curl_multi_cleanup", api.multi_cleanup) &&
        FindLoadedSymbol(module, "curl_multi_add_handle", api.multi_add_handle) &&
        FindLoadedSymbol(module, "curl_multi_remove_handle", api.multi_remove_handle) &&
        FindLoadedSymbol(module, "curl_multi_perform", api.multi_perform) &&
        FindLoadedSymbol(module, "curl_multi_poll", api.multi_poll) &&
        FindLoadedSymbol(module, "curl_multi_info_read", api.multi_info_read) &&
        FindLoadedSymbol(module, "curl_multi_strerror", api.multi_strerror) &&
        FindLoadedSymbol(module, "curl_slist_append", api.slist_append) &&
        FindLoadedSymbol(module, "curl_slist_free_all", api.slist_free_all) &&
        FindLoadedSymbol(module, "curl_getdate", api.getdate);
    // curl_multi_poll is the entry point that sets the 7.66 minimum. The addresses already found
    // die with the local table, so none outlives the dlclose.
    if (!all) {
        g_error = std::string("libcurl cannot be used: ") + kLibraryName +
                  " lacks an entry point (libcurl 7.66 or later is needed)";
        ::dlclose(module);
        return false;
    }
    // Must come before any other libcurl call. It is not promised to be thread-safe in every
    // libcurl, and the call_once in Load keeps this library to a single call.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_error = "libcurl cannot be used: curl_global_init failed";
        return false;
    }
    g_api = api;  // the module stays loaded for the life of the process
    return true;
}

}  // namespace

bool Load() noexcept
{
    static std::once_flag once;
    // Threads that arrive during the first call wait for its result. A failure is final too: Open
    // returns normally, so the flag is set and later calls give false without trying again.
    std::call_once(once, [] { g_loaded = Open(); });
    return g_loaded;
}

const char* LoadError() noexcept
{
    // Empty unless Open has failed. The text does not change once Load has returned, so the
    // pointer stays good.
    return g_error.c_str();
}

CURL* easy_init() noexcept
{
    return g_api.easy_init();
}
void easy_cleanup(CURL* easy) noexcept
{
    g_api.easy_cleanup(easy);
}
void easy_reset(CURL* easy) noexcept
{
    g_api.easy_reset(easy);
}
CURLcode easy_pause(CURL* easy, int bitmask) noexcept
{
    return g_api.easy_pause(easy, bitmask);
}
const char* easy_strerror(CURLcode code) noexcept
{
    // Not usable to explain a failed load, since its own pointer is null then; LoadError has that
    // text.
    return g_api.easy_strerror(code);
}
CURLM* multi_init() noexcept
{
    return g_api.multi_init();
}
CURLMcode multi_cleanup(CURLM* multi) noexcept
{
    return g_api.multi_cleanup(multi);
}
CURLMcode multi_add_handle(CURLM* multi, CURL* easy) noexcept
{
    return g_api.multi_add_handle(multi, easy);
}
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) noexcept
{
    return g_api.multi_remove_handle(multi, easy);
}
CURLMcode multi_perform(CURLM* multi, int* running) noexcept
{
    return g_api.multi_perform(multi, running);
}
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs,
                     int* ready) noexcept
{
    return g_api.multi_poll(multi, extra, count, timeoutMs, ready);
}
CURLMsg* multi_info_read(CURLM* multi, int* left) noexcept
{
    return g_api.multi_info_read(multi, left);
}
const char* multi_strerror(CURLMcode code) noexcept
{
    return g_api.multi_strerror(code);
}
curl_slist* slist_append(curl_slist* list, const char* text) noexcept
{
    return g_api.slist_append(list, text);
}
void slist_free_all(curl_slist* list) noexcept
{
    g_api.slist_free_all(list);
}
time_t getdate(const char* text) noexcept
{
    // Unlike its neighbours it loads the library itself, so it needs no earlier Load. The -1 is
    // also libcurl's answer for a date it cannot parse, so a caller cannot tell the two apart.
    return Load() ? g_api.getdate(text, nullptr) : static_cast<time_t>(-1);
}

namespace detail {
SetOpt easy_setopt_function() noexcept
{
    // Null before a successful Load, so fetch it afterwards.
    return g_api.easy_setopt;
}
GetInfo easy_getinfo_function() noexcept
{
    return g_api.easy_getinfo;
}
}  // namespace detail

}  // namespace norvik::platform::curl
