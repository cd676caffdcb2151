// libcurl, loaded when the HTTP service is first used: a program that never opens an HTTP
// session does not load libcurl and the thirty libraries it brings (about 7 ms of start-up).
// The functions below are curl's own, called through the loaded library. Internal.
#pragma once

#include <curl/curl.h>

namespace norvik::platform::curl {

/// The library's name for dlopen: the OpenSSL build of libcurl 4.
inline constexpr const char* kLibraryName = "libcurl.so.4";

/// Loads libcurl and runs curl_global_init, once per process; true when it is there. After
/// false, LoadError() says why. Thread-safe. Every function below needs a true answer first.
bool Load() noexcept;
/// Why Load() failed, for the service's error text.
const char* LoadError() noexcept;

CURL* easy_init() noexcept;
void easy_cleanup(CURL* easy) noexcept;
void easy_reset(CURL* easy) noexcept;
CURLcode easy_pause(CURL* easy, int bitmask) noexcept;
const char* easy_strerror(CURLcode code) noexcept;
CURLM* multi_init() noexcept;
CURLMcode multi_cleanup(CURLM* multi) noexcept;
CURLMcode multi_add_handle(CURLM* multi, CURL* easy) noexcept;
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) noexcept;
CURLMcode multi_perform(CURLM* multi, int* running) noexcept;
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs,
                     int* ready) noexcept;
CURLMsg* multi_info_read(CURLM* multi, int* left) noexcept;
const char* multi_strerror(CURLMcode code) noexcept;
curl_slist* slist_append(curl_slist* list, const char* text) noexcept;
void slist_free_all(curl_slist* list) noexcept;
/// curl_getdate; -1 also when libcurl cannot be loaded.
time_t getdate(const char* text) noexcept;

namespace detail {
using SetOpt = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);
SetOpt easy_setopt_function() noexcept;
GetInfo easy_getinfo_function() noexcept;
}  // namespace detail

/// curl_easy_setopt: `value` is passed as curl takes it (a long, a pointer, a curl_off_t).
template <typename Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) noexcept
{
    return detail::easy_setopt_function()(easy, option, value);
}

/// curl_easy_getinfo: `out` points at what curl writes for `info`.
template <typename Out>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Out* out) noexcept
{
    return detail::easy_getinfo_function()(easy, info, out);
}

}  // namespace norvik::platform::curl
