// encode, decode: standard input to standard output through the transfer-encoding filters,
// block by block, so that inputs of any size stream through in bounded memory.
#include "Command.h"
#include "Descriptors.h"

#include <CLI/CLI.hpp>

#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvik::tool {
namespace {

// Bytes read from standard input per block.
constexpr std::size_t kBlock = 1 << 16;

// Quoted-printable text with Unix line ends into the form the library's decoder reads: "="
// LF (or CR LF) is a soft line break, "=" CR LF; any other LF or CR LF ends a line as LF.
class QpTextToWire {
public:
    void Feed(const unsigned char* p, std::size_t n, std::string& out)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(p[i]);
            if (m_cr) {
                m_cr = false;
                if (c == '\n') {
                    out += m_eqBeforeCr ? "\r\n" : "\n";
                    m_eq = false;
                    continue;
                }
                out += '\r';
                m_eq = false;
            }
            if (c == '\r') {
                m_cr = true;
                m_eqBeforeCr = m_eq;
            } else if (c == '\n') {
                out += m_eq ? "\r\n" : "\n";
                m_eq = false;
            } else {
                out += c;
                m_eq = c == '=';
            }
        }
    }
    void End(std::string& out)
    {
        if (m_cr) out += '\r';
        m_cr = false;
    }

private:
    bool m_eq = false;  // the last byte was "="
    bool m_cr = false;  // a CR waits for the next byte
    bool m_eqBeforeCr = false;
};

// Reads a file descriptor; 0 at its end. A read error is thrown (std::runtime_error). With
// `qpText`, quoted-printable text is read as QpTextToWire makes it.
class FdIStream : public EInetIStream {
public:
    explicit FdIStream(int fd, bool qpText = false) : m_fd(fd), m_qpText(qpText) {}

protected:
    unsigned int GetBufferSize() override { return 0; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        if (!m_qpText) return static_cast<unsigned int>(ReadInput(m_fd, buffer, size));
        while (m_pending.empty() && !m_end) {
            unsigned char block[kBlock];
            const std::size_t n = ReadInput(m_fd, block, sizeof block);
            if (n == 0) {
                m_end = true;
                m_text.End(m_pending);
            } else {
                m_text.Feed(block, n, m_pending);
            }
        }
        const std::size_t n = std::min<std::size_t>(size, m_pending.size());
        std::memcpy(buffer, m_pending.data(), n);
        m_pending.erase(0, n);
        return static_cast<unsigned int>(n);
    }

private:
    int m_fd;
    bool m_qpText;
    bool m_end = false;
    QpTextToWire m_text;
    std::string m_pending;
};

// Writes to a file descriptor; lines end with LF, as on a terminal. With `qpText`, the
// quoted-printable encoder's CR LF line breaks become LF (its text has no other CR), and a
// space or tab that ends a line is written "=20" or "=09", as a line's end must not be blank
// (with a soft line break first when the line would pass 76 characters).
class FdOStream : public EInetOStream {
public:
    explicit FdOStream(int fd, bool qpText = false) : m_fd(fd), m_qpText(qpText) {}

    /// Writes what waits for the next byte.
    void Finish()
    {
        std::string text;
        if (m_blank != 0) EscapeBlank(text);
        if (m_cr) text += '\r';
        m_cr = false;
        Put(text);
    }

protected:
    bool Write(const unsigned char* data, unsigned int size) override
    {
        if (!m_qpText) {
            Put(std::string_view(reinterpret_cast<const char*>(data), size));
            return true;
        }
        std::string text;
        text.reserve(size + 8);
        for (unsigned int i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (m_cr) {
                m_cr = false;
                if (c == '\n') {
                    Add(text, '\n');
                    continue;
                }
                Add(text, '\r');
            }
            if (m_blank != 0) {
                if (c == '\r') {
                    EscapeBlank(text);
                } else {
                    Add(text, m_blank);
                    m_blank = 0;
                }
            }
            if (c == '\r') {
                m_cr = true;
            } else if (c == ' ' || c == '\t') {
                m_blank = c;
            } else {
                Add(text, c);
            }
        }
        Put(text);
        return true;
    }
    Chaine GetEOLData() const override { return "\n"; }

private:
    void Add(std::string& text, char c)
    {
        text += c;
        m_column = c == '\n' ? 0 : m_column + 1;
    }
    void EscapeBlank(std::string& text)
    {
        if (m_column + 3 > EInetQuotedPrintableFOStream::kMaxLine - 1) {
            text += "=\n";
            m_column = 0;
        }
        for (const char c : std::string(m_blank == ' ' ? "=20" : "=09")) Add(text, c);
        m_blank = 0;
    }
    // A failed write names its cause (the library's stream error would not).
    void Put(std::string_view text)
    {
        if (!WriteAllTo(m_fd, text.data(), text.size()))
            throw std::runtime_error(Tr("writing the output: {1}", {std::strerror(errno)}));
    }

    int m_fd;
    bool m_qpText;
    bool m_cr = false;
    char m_blank = 0;  // a space or tab held until it is known whether it ends a line
    std::size_t m_column = 0;
};

enum class Kind { kBase64, kQuotedPrintable, kUU, kUnknown };

Kind KindOf(const std::string& name)
{
    if (name == "base64") return Kind::kBase64;
    if (name == "qp") return Kind::kQuotedPrintable;
    if (name == "uu") return Kind::kUU;
    return Kind::kUnknown;
}

struct TransferOptions {
    std::string encoding;
    std::string name;
    bool named = false;
    bool binary = false;  // quoted-printable: byte-exact, CR LF the only line end
};

// The filter of `kind` on `stream`, an encoder or a decoder: the filters of one direction
// share a base `Base`; the uuencoder also takes `uuArgs` (the file name of its header).
template <class Base, class Base64, class QuotedPrintable, class UU, class Stream, class... UUArgs>
std::unique_ptr<Base> FilterOf(Kind kind, Stream& stream, const UUArgs&... uuArgs)
{
    switch (kind) {
        case Kind::kBase64:
            return std::make_unique<Base64>(stream);
        case Kind::kQuotedPrintable:
            return std::make_unique<QuotedPrintable>(stream);
        default:
            return std::make_unique<UU>(stream, uuArgs...);
    }
}

int RunEncode(const TransferOptions& o)
{
    if (o.encoding.empty()) return UsageError("encode", Tr("which encoding: base64, qp or uu"));
    const Kind kind = KindOf(o.encoding);
    if (kind == Kind::kUnknown)
        return UsageError("encode", Tr("unknown encoding '{1}' (base64, qp or uu)", {o.encoding}));
    Chaine name = "data";
    if (o.named) {
        if (kind != Kind::kUU)
            return UsageError("encode", Tr("unexpected argument '{1}'", {"--name"}));
        name = FromTerminal(o.name);
        // The name ends the header line: a line break in it would forge data lines.
        if (name.FindOneOf("\r\n") >= 0)
            return UsageError("encode", Tr("the name must not contain a line break"));
    }
    // Quoted-printable text mode: LF ends a line, on the way in and out.
    const bool qpText = kind == Kind::kQuotedPrintable && !o.binary;
    FdOStream out(STDOUT_FILENO, qpText);
    const std::unique_ptr<EInetOStream> encoder =
        FilterOf<EInetOStream, EInetBase64FOStream, EInetQuotedPrintableFOStream,
                 EInetUUEncodeFOStream>(kind, out, name);
    // Read straight into the text that is sent: the encoders keep no reference to it, so
    // the same buffer serves every block.
    Chaine block;
    for (;;) {
        auto* p = reinterpret_cast<unsigned char*>(block.GetBuffer(int(kBlock)));
        const std::size_t n = ReadInput(STDIN_FILENO, p, kBlock);
        block.ReleaseBuffer(static_cast<int>(n));
        if (n == 0) break;
        if (qpText) block.Replace("\n", "\r\n");
        encoder->Send(block);
    }
    encoder->End();
    out.Finish();
    // Base64 text ends with a line end on a terminal, as base64(1) writes it.
    if (kind == Kind::kBase64) out.SendEol(false);
    return 0;
}

int RunDecode(const TransferOptions& o)
{
    if (o.encoding.empty()) return UsageError("decode", Tr("which encoding: base64, qp or uu"));
    const Kind kind = KindOf(o.encoding);
    if (kind == Kind::kUnknown)
        return UsageError("decode", Tr("unknown encoding '{1}' (base64, qp or uu)", {o.encoding}));
    FdIStream in(STDIN_FILENO, kind == Kind::kQuotedPrintable && !o.binary);
    const std::unique_ptr<EInetIStream> decoder =
        FilterOf<EInetIStream, EInetBase64FIStream, EInetQuotedPrintableFIStream,
                 EInetUUDecodeFIStream>(kind, in);
    while (decoder->Receive()) {
        const unsigned int n = decoder->ContentLength();
        if (!WriteAllTo(STDOUT_FILENO, decoder->Content(), n))
            throw std::runtime_error(Tr("writing the output: {1}", {std::strerror(errno)}));
        decoder->Extract(n);
    }
    return 0;
}

void Define(CLI::App& tool)
{
    auto o = std::make_shared<TransferOptions>();
    CLI::App* encode =
        AddCommand(tool, "encode", "base64|qp|uu [--name F]",
                   "encode standard input to standard output", [o] { return RunEncode(*o); });
    encode->add_option("ENCODING", o->encoding, "base64, qp (quoted-printable) or uu");
    Needs(encode->add_option("--name", o->name, "uu: the file name in the header (default data)")
              ->each([o](const std::string&) { o->named = true; }),
          "a file name");
    encode->add_flag("--binary", o->binary,
                     "qp: encode the bytes exactly, CR LF the only line break (default: text, "
                     "where LF ends a line)");
    CLI::App* decode =
        AddCommand(tool, "decode", "base64|qp|uu", "decode standard input to standard output",
                   [o] { return RunDecode(*o); });
    decode->add_option("ENCODING", o->encoding, "base64, qp (quoted-printable) or uu");
    decode->add_flag("--binary", o->binary,
                     "qp: only \"=\" CR LF is a soft line break and line ends stay as they are "
                     "(default: text, where \"=\" LF is one too and a line ends in LF)");
}

const Registration kTransfer(&Define);

}  // namespace
}  // namespace norvik::tool
