// norvik-inet convert: re-encodes stdin to stdout through the decoding and encoding filters,
// a block at a time, so that input of any size streams through.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetDecodeFIStream.h>
#include <norvikinet/streams/EInetEncodeFOStream.h>
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

namespace norvik::tool {
namespace {

// The standard input as a stream of blocks.
class StdinStream : public EInetIStream {
protected:
    unsigned int GetBufferSize() override { return kMaxReadSize; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, size);
            if (n >= 0) return static_cast<unsigned int>(n);
            if (errno != EINTR)
                throw EInetFileStreamException(platform::CFileException::FromErrno(errno, "stdin"));
        }
    }
};

// UTF-16 input may open with a byte order mark (the tool writes one for UTF-16 output): the
// mark gives the byte order and is taken out, as it is no text. Returns the encoding to use.
EInetEncodedBuffer::eType TakeUtf16Mark(EInetIStream& in, EInetEncodedBuffer::eType named)
{
    while (in.ContentLength() < 2 && in.Receive()) {
    }
    if (in.ContentLength() < 2) return named;
    const auto* p = reinterpret_cast<const unsigned char*>(in.Content());
    EInetEncodedBuffer::eType marked = EInetEncodedBuffer::eUndefined;
    if (p[0] == 0xFF && p[1] == 0xFE) marked = EInetEncodedBuffer::eUTF16LE;
    if (p[0] == 0xFE && p[1] == 0xFF) marked = EInetEncodedBuffer::eUTF16BE;
    if (marked == EInetEncodedBuffer::eUndefined) return named;
    in.Extract(2);
    return marked;
}

const char kNames[] =
    "UTF-8, UTF-16 (little-endian), UTF-16LE, UTF-16BE, ISO-8859-1, "
    "Windows-1252, IBM850, US-ASCII, or one of their aliases";

struct ConvertOptions {
    std::string from;
    std::string to;
};

int RunConvert(const ConvertOptions& o)
{
    const std::string& from = o.from;
    const std::string& to = o.to;
    if (to.empty()) return UsageError("convert", "--to is required");
    using B = EInetEncodedBuffer;
    // Without --from the input's byte order mark decides.
    B::eType source = from.empty() ? B::eUndefined : B::GetEncodingType(FromTerminal(from));
    const B::eType target = B::GetEncodingType(FromTerminal(to));
    if (source == B::eUnsupported)
        return UsageError("convert", "unknown charset '" + from + "' (" + kNames + ")");
    if (target == B::eUnsupported || target == B::eUndefined)
        return UsageError("convert", "unknown charset '" + to + "' (" + kNames + ")");

    StdinStream in;
    if (source == B::eUTF16LE || source == B::eUTF16BE) source = TakeUtf16Mark(in, source);
    EInetDecodeFIStream decode(in, source);
    EInetStdOutOStream out(stdout, target);
    EInetEncodeFOStream encode(out);
    // Stop reading once the output fails (a full disk, a closed pipe).
    while (!std::ferror(stdout) && decode.Receive())
        encode.Send(decode.Extract(EInetIStream::kAll));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("norvik-inet: writing the output");
        return 1;
    }
    return 0;
}

void Define(CLI::App& tool)
{
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = AddCommand(
        tool, "convert", "--to ENC [--from ENC] < input > output",
        "re-encode standard input to standard output; without --from, the input's byte order "
        "mark gives its encoding, and a UTF-16 input's mark gives its byte order",
        [o] { return RunConvert(*o); });
    Needs(cmd->add_option("-t,--to", o->to, std::string("the output's charset: ") + kNames),
          "a charset name");
    Needs(cmd->add_option("-f,--from", o->from, "the input's charset"), "a charset name");
}

const Registration kConvert(&Define);

}  // namespace
}  // namespace norvik::tool
