// encode, decode: standard input to standard output through the transfer-encoding filters,
// block by block, so that inputs of any size stream through in bounded memory.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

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

// Reads a file descriptor; 0 at its end. A read error is thrown (std::runtime_error).
class FdIStream : public EInetIStream {
public:
    explicit FdIStream(int fd) : m_fd(fd) {}

protected:
    unsigned int GetBufferSize() override { return 0; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        return static_cast<unsigned int>(ReadSome(m_fd, buffer, size));
    }

public:
    static std::size_t ReadSome(int fd, unsigned char* buffer, std::size_t size)
    {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw std::runtime_error(std::string("reading the input: ") + std::strerror(errno));
        }
    }

private:
    int m_fd;
};

// Writes to a file descriptor; lines end with LF, as on a terminal.
class FdOStream : public EInetOStream {
public:
    explicit FdOStream(int fd) : m_fd(fd) {}

    static bool WriteAll(int fd, const unsigned char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = EIO;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

protected:
    // A failed write names its cause (the library's stream error would not).
    bool Write(const unsigned char* data, unsigned int size) override
    {
        if (!WriteAll(m_fd, data, size))
            throw std::runtime_error(Tr("writing the output") + ": " + std::strerror(errno));
        return true;
    }
    Chaine GetEOLData() const override { return "\n"; }

private:
    int m_fd;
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
};

int RunEncode(const TransferOptions& o)
{
    if (o.encoding.empty()) return UsageError("encode", "which encoding: base64, qp or uu");
    const Kind kind = KindOf(o.encoding);
    if (kind == Kind::kUnknown)
        return UsageError("encode", "unknown encoding '" + o.encoding + "' (base64, qp or uu)");
    Chaine name = "data";
    if (o.named) {
        if (kind != Kind::kUU) return UsageError("encode", "unexpected argument '--name'");
        name = FromTerminal(o.name);
        // The name ends the header line: a line break in it would forge data lines.
        if (name.FindOneOf("\r\n") >= 0)
            return UsageError("encode", "the name must not contain a line break");
    }
    FdOStream out(STDOUT_FILENO);
    std::unique_ptr<EInetOStream> encoder;
    switch (kind) {
        case Kind::kBase64:
            encoder = std::make_unique<EInetBase64FOStream>(out);
            break;
        case Kind::kQuotedPrintable:
            encoder = std::make_unique<EInetQuotedPrintableFOStream>(out);
            break;
        default:
            encoder = std::make_unique<EInetUUEncodeFOStream>(out, name);
            break;
    }
    // Read straight into the text that is sent: the encoders keep no reference to it, so
    // the same buffer serves every block.
    Chaine block;
    for (;;) {
        auto* p = reinterpret_cast<unsigned char*>(block.GetBuffer(int(kBlock)));
        const std::size_t n = FdIStream::ReadSome(STDIN_FILENO, p, kBlock);
        block.ReleaseBuffer(static_cast<int>(n));
        if (n == 0) break;
        encoder->Send(block);
    }
    encoder->End();
    // Base64 text ends with a line end on a terminal, as base64(1) writes it.
    if (kind == Kind::kBase64) out.SendEol(false);
    return 0;
}

int RunDecode(const TransferOptions& o)
{
    if (o.encoding.empty()) return UsageError("decode", "which encoding: base64, qp or uu");
    const Kind kind = KindOf(o.encoding);
    if (kind == Kind::kUnknown)
        return UsageError("decode", "unknown encoding '" + o.encoding + "' (base64, qp or uu)");
    FdIStream in(STDIN_FILENO);
    std::unique_ptr<EInetIStream> decoder;
    switch (kind) {
        case Kind::kBase64:
            decoder = std::make_unique<EInetBase64FIStream>(in);
            break;
        case Kind::kQuotedPrintable:
            decoder = std::make_unique<EInetQuotedPrintableFIStream>(in);
            break;
        default:
            decoder = std::make_unique<EInetUUDecodeFIStream>(in);
            break;
    }
    while (decoder->Receive()) {
        const unsigned int n = decoder->ContentLength();
        if (!FdOStream::WriteAll(STDOUT_FILENO,
                                 reinterpret_cast<const unsigned char*>(decoder->Content()), n))
            throw std::runtime_error(Tr("writing the output") + ": " + std::strerror(errno));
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
    CLI::App* decode =
        AddCommand(tool, "decode", "base64|qp|uu", "decode standard input to standard output",
                   [o] { return RunDecode(*o); });
    decode->add_option("ENCODING", o->encoding, "base64, qp (quoted-printable) or uu");
}

const Registration kTransfer(&Define);

}  // namespace
}  // namespace norvik::tool
