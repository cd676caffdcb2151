// LoadedSymbol: dlsym, in one place for the libraries loaded at run time.
#include <norvikinet/platform/detail/LoadedSymbol.h>

#include <dlfcn.h>

namespace norvik::platform {

void* LoadedSymbolAddress(void* module, const char* symbol) noexcept
{
    return module == nullptr ? nullptr : ::dlsym(module, symbol);
}

}  // namespace norvik::platform
