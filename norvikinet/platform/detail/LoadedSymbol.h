// Entry points of a library loaded at run time (dlopen), looked up by name. Internal.
#pragma once

namespace norvik::platform {

/// The address of `symbol` in the loaded `module`, or null when it has none.
void* LoadedSymbolAddress(void* module, const char* symbol) noexcept;

/// Sets `fn` to the entry point `symbol` of `module`; false (and `fn` unchanged) when it has
/// none.
template <typename Fn>
bool FindLoadedSymbol(void* module, const char* symbol, Fn& fn) noexcept
{
    void* address = LoadedSymbolAddress(module, symbol);
    if (address == nullptr) return false;
    fn = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace norvik::platform
