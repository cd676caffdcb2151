// Sanitizer defaults for the programs that drive gss-ntlmssp (the tool, the interop tests).
// gss-ntlmssp 1.2 never frees the digests it fetches from OpenSSL, and strndup()s names from
// buffers that MIT's mechanism glue does not terminate, a bounded read that ASan's
// strict_string_checks reports. Only what happens under gss-ntlmssp is left out: leaks
// allocated under it (which needs allocation stacks unwound in full: the fast unwinder stops
// inside libcrypto, built without frame pointers) and interceptors called from it; every
// other check stays strict. libproxy's PAC runner (JavaScriptCore) keeps its engine's
// allocations until the process ends: leaks allocated under libproxy are left out too. Read by
// the sanitizers only.
// Defines the hooks: include it in exactly one source file of a program.
#pragma once

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:gssntlmssp.so\nleak:libproxy.so.1\nleak:libjavascriptcoregtk\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0:fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:gssntlmssp.so\n";
}
