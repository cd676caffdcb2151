// strerror_r, Windows error codes, and the HTTP service's message table.
#include <norvikinet/platform/SystemError.h>

#include <norvikinet/platform/CodePage.h>

#include <atomic>
#include <cstring>

namespace norvik::platform {

// Turns error codes into errno values and readable text. ErrnoFromWindowsCode maps a fixed set of
// Windows and WinSock codes and hands others back unchanged; SystemErrorText runs a code through
// it before asking strerror_r, so 10054 gives the text of ECONNRESET. Apart from these, one atomic
// pointer holds the message table that the HTTP layer installs.
unsigned long ErrnoFromWindowsCode(unsigned long code) noexcept
{
    switch (code) {
        case 1460:
            return ETIMEDOUT;  // ERROR_TIMEOUT
        case 10004:
            return EINTR;
        case 10013:
            return EACCES;
        case 10014:
            return EFAULT;
        case 10022:
            return EINVAL;  // WSAEINVAL
        case 10024:
            return EMFILE;
        case 10035:
            return EWOULDBLOCK;
        case 10038:
            return ENOTSOCK;
        case 10048:
            return EADDRINUSE;
        case 10049:
            return EADDRNOTAVAIL;
        case 10050:
            return ENETDOWN;
        case 10051:
            return ENETUNREACH;
        case 10053:
            return ECONNABORTED;
        case 10054:
            return ECONNRESET;
        case 10057:
            return ENOTCONN;
        case 10060:
            return ETIMEDOUT;  // WSAETIMEDOUT
        case 10061:
            return ECONNREFUSED;
        case 10065:
            return EHOSTUNREACH;
        default:
            return code;
    }
}

bool SystemErrorText(unsigned long code, Chaine& text)
{
    text.Empty();
    const unsigned long err = ErrnoFromWindowsCode(code);
    // Zero is no error, and strerror_r takes an int, so a larger code is turned away before the
    // cast; `text` is already empty by then.
    if (err == 0 || err > 0x7FFFFFFFul) return false;
    char buffer[256];
    // The GNU variant returns a pointer, which may or may not be into `buffer`.
    const char* msg = strerror_r(static_cast<int>(err), buffer, sizeof buffer);
    if (!msg || !*msg || std::strncmp(msg, "Unknown error", 13) == 0) return false;
    text = Utf8ToNative(msg);
    return true;
}

namespace {
// Not owned: storing a table neither copies nor frees it, so an installed table must outlive its
// readers.
std::atomic<const MessageTable*> g_httpMessages{nullptr};
}

const MessageTable* HttpServiceMessages() noexcept
{
    return g_httpMessages.load();
}

void SetHttpServiceMessages(const MessageTable* table) noexcept
{
    g_httpMessages.store(table);
}

}  // namespace norvik::platform
