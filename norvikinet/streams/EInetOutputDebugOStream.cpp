// Writing text to the debug sink in bounded lines.
#include <norvikinet/streams/EInetOutputDebugOStream.h>

#include <norvikinet/platform/UserNotice.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace norvik {

// Splits the written text at LF and passes it to the debug sink in pieces, with CR LF between
// them. Write does the splitting and Output the sending. The column is kept between calls, so a
// later Write continues an open line, and destruction ends a line still open.
EInetOutputDebugOStream::~EInetOutputDebugOStream()
{
    if (m_column != 0) Output("\r\n");
}

void EInetOutputDebugOStream::Output(const Chaine& text)
{
    // CR LF pairs count too: four full pieces and the three breaks between them make 4 * 255 + 3 *
    // 2 = 1026, so the next Output pauses first.
    if (m_burst > kBurst) {
        if (platform::DebugEnabled())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        m_burst = 0;
    }
    platform::DebugOutput(text);
    m_burst += static_cast<std::uint32_t>(text.GetLength());
}

bool EInetOutputDebugOStream::Write(const unsigned char* data, unsigned int size)
{
    const char* p = reinterpret_cast<const char*>(data);
    const char* const end = p + size;
    bool firstLine = true;
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* lineEnd = lf ? lf : end;
        const char* b = p;
        const char* e = lineEnd;
        while (b < e && *b == '\r') ++b;
        while (e > b && e[-1] == '\r') --e;
        if (!firstLine) {
            Output("\r\n");
            m_column = 0;
        }
        firstLine = false;
        bool firstPiece = true;
        while (b < e) {
            if (!firstPiece || m_column >= kMaxLine) {
                Output("\r\n");
                m_column = 0;
            }
            firstPiece = false;
            // The test above guarantees room for at least one character. From column 0, a line of
            // 600 characters goes out as 255, 255 and 90.
            const auto n =
                std::min<std::size_t>(static_cast<std::size_t>(e - b), kMaxLine - m_column);
            Output(Chaine(b, static_cast<int>(n)));
            m_column += static_cast<std::uint32_t>(n);
            b += n;
        }
        if (!lf) break;
        p = lf + 1;
    }
    return true;
}

}  // namespace norvik
