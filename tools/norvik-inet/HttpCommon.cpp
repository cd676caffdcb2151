// The progress bar and reply output of get and post.
#include "HttpCommon.h"

#include "Command.h"

#include <unistd.h>

#include <cstdio>

namespace norvik::tool {

// Helpers for a transfer on the terminal: they split option text, format byte counts, and send the
// status line, header and progress to stderr so that stdout carries the body alone. ProgressBar
// keeps its state between Draw calls: a change of phase or a falling count restarts the clock
// behind the rate, and End closes the open line.
bool SplitAt(const std::string& text, char c, Chaine& first, Chaine& second)
{
    const auto at = text.find(c);
    if (at == std::string::npos) return false;
    first = FromTerminal(text.substr(0, at));
    second = FromTerminal(text.substr(at + 1));
    return true;
}

std::string Size(std::uint64_t bytes)
{
    char text[32];
    // Bytes stay exact below 10 KiB: 10239 gives "10239 B", 10240 gives "10.0 KiB".
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 10ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

void PrintHeader(const EHTTPStatusLine& status, const EHTTPHeader& header)
{
    std::string text = ToTerminal(status.AsChaine()) + "\r\n";
    text += ToTerminal(header.AsChaine()) + "\r\n";
    std::fputs(text.c_str(), stderr);
}

void BodyToStdout(EInetIStream& in)
{
    // Writes before it receives, so content already in the stream at the call is written too.
    do {
        WriteOut(std::string_view(in.Content(), in.ContentLength()));
        in.Extract(EInetIStream::kAll);
    } while (in.Receive());
    FlushOut();
}

ProgressBar::ProgressBar() : m_enabled(::isatty(2) == 1) {}

void ProgressBar::Draw(bool sending, std::uint64_t done, std::uint64_t total)
{
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const int phase = sending ? 0 : 1;
    if (phase != m_phase || done < m_last) m_start = now, m_phase = phase;
    m_last = done;
    // At most ten drawings a second, and the last one.
    if (m_drawn && done != total && now - m_drawnAt < std::chrono::milliseconds(100)) return;
    m_drawnAt = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // The first call of a phase has just set m_start to now, so no time has passed and the rate is
    // 0.
    const double rate = seconds > 0 ? done / seconds : 0;
    std::string line = (sending ? "sent " : "received ") + Size(done);
    if (total != 0) {
        line += " of " + Size(total);
        const int width = 30;
        const int filled = static_cast<int>(width * (double(done) / double(total)));
        line += " [" + std::string(filled, '#') + std::string(width - filled, ' ') + "]";
    }
    line += ' ';
    line += Size(static_cast<std::uint64_t>(rate));
    line += "/s";
    // The padding covers what a longer earlier line left behind; End supplies the newline.
    std::fprintf(stderr, "\r%-78s", line.c_str());
    m_drawn = true;
}

void ProgressBar::End()
{
    if (m_drawn) std::fputc('\n', stderr);
    m_drawn = false;
}

}  // namespace norvik::tool
