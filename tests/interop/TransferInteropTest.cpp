// The transfer encodings against real peers: what each encoder writes is decoded to the same
// bytes by Python's base64 and binascii (Debian's /usr/bin/python3) and sharutils' uudecode,
// and what they and coreutils' base64 and sharutils' uuencode write is decoded by the filters
// to the same bytes.
#include "support/RunTool.h"

#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace norvik::test {
namespace {

const char* const kPython = "/usr/bin/python3";

bool Installed(const char* program)
{
    return ::access(program, X_OK) == 0;
}

// Runs a Python expression on the bytes of standard input (`data`), writing its bytes.
std::string Python(const std::string& expression, const std::string& input)
{
    const ToolResult r = RunTool({"-c",
                                  "import sys, base64, binascii\ndata = sys.stdin.buffer.read()\n"
                                  "sys.stdout.buffer.write(" +
                                      expression + ")"},
                                 input, {}, kPython);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string Peer(const std::vector<std::string>& argv, const std::string& input)
{
    const ToolResult r =
        RunTool(std::vector<std::string>(argv.begin() + 1, argv.end()), input, {}, argv[0]);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

// Binary inputs of the sizes that matter for groups and lines, and text with CR LF lines.
std::vector<std::string> Inputs()
{
    std::mt19937 rng(21);
    std::vector<std::string> inputs;
    for (std::size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 57u, 58u, 1000u, 65537u}) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    inputs.push_back(all);
    std::string text;
    for (int line = 0; line < 60; ++line) {
        text += std::string(static_cast<std::size_t>(rng() % 150), "ab =\t.x\xE9"[line % 8]);
        text += line % 5 ? "\r\n" : " \r\n";
    }
    inputs.push_back(text);
    return inputs;
}

std::string EncodeWith(EInetOStream& encoder, Chaine& target, const std::string& data)
{
    encoder.Send(data);
    encoder.End();
    return target.ToStdString();
}

std::string DecodeWith(EInetIStream& decoder)
{
    std::string all;
    while (decoder.Receive()) all += decoder.Extract(EInetIStream::kAll).view();
    return all;
}

TEST(TransferInteropTest, Base64)
{
    if (!Installed(kPython)) GTEST_SKIP() << "not installed: " << kPython;
    for (const std::string& data : Inputs()) {
        SCOPED_TRACE(data.size());
        for (bool singleLine : {false, true}) {
            const Chaine ours = EBase64::Encode(data.data(), unsigned(data.size()), singleLine);
            EXPECT_TRUE(Python("base64.b64decode(data)", ours.ToStdString()) == data);
        }
        for (const char* expression :
             {"base64.b64encode(data)", "base64.encodebytes(data)", "binascii.b2a_base64(data)"}) {
            SCOPED_TRACE(expression);
            EXPECT_TRUE(EBase64::DecodeAsChaine(Chaine(Python(expression, data))) == data);
        }
        const std::string coreutils = Peer({"/usr/bin/base64"}, data);
        EXPECT_TRUE(EBase64::DecodeAsChaine(Chaine(coreutils)) == data);
        // The tool writes what base64(1) writes: 76 characters and LF per line.
        EXPECT_TRUE(RunTool({"encode", "base64"}, data).out == coreutils);
    }
}

TEST(TransferInteropTest, QuotedPrintable)
{
    if (!Installed(kPython)) GTEST_SKIP() << "not installed: " << kPython;
    for (const std::string& data : Inputs()) {
        SCOPED_TRACE(data.size());
        for (bool gatewaySafe : {false, true}) {
            Chaine text;
            EInetChaineOStream target(text);
            EInetQuotedPrintableFOStream encoder(target, gatewaySafe);
            const std::string ours = EncodeWith(encoder, text, data);
            EXPECT_TRUE(Python("binascii.a2b_qp(data)", ours) == data);
        }
        // binascii writes soft line breaks as "=" CR LF when the data's first line ends with
        // CR LF, the only form this decoder accepts; binary data then has all of CR and LF
        // escaped.
        const bool text = data.find("\r\n") != std::string::npos;
        const std::string input = text ? data : "\r\n" + data;
        const std::string theirs =
            Python(text ? "binascii.b2a_qp(data)" : "binascii.b2a_qp(data, istext=False)", input);
        EInetChaineIStream source{Chaine(theirs)};
        EInetQuotedPrintableFIStream decoder(source);
        EXPECT_TRUE(DecodeWith(decoder) == input);
    }
}

TEST(TransferInteropTest, UU)
{
    if (!Installed("/usr/bin/uudecode") || !Installed("/usr/bin/uuencode"))
        GTEST_SKIP() << "not installed: sharutils";
    for (const std::string& data : Inputs()) {
        SCOPED_TRACE(data.size());
        Chaine text;
        EInetChaineOStream target(text);
        EInetUUEncodeFOStream encoder(target, "data.bin");
        const std::string ours = EncodeWith(encoder, text, data);
        EXPECT_TRUE(Peer({"/usr/bin/uudecode", "-o", "/dev/stdout"}, ours) == data);

        const std::string theirs = Peer({"/usr/bin/uuencode", "data.bin"}, data);
        EInetChaineIStream source{Chaine(theirs)};
        EInetUUDecodeFIStream decoder(source);
        EXPECT_TRUE(DecodeWith(decoder) == data);
    }
}

// uudecode creates the file with the header's mode as written, whatever the umask: what the
// encoder writes must not hand others write access.
TEST(TransferInteropTest, UUFileMode)
{
    if (!Installed("/usr/bin/uudecode")) GTEST_SKIP() << "not installed: sharutils";
    char folder[] = "/tmp/norvik-uu-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/out";
    Chaine text;
    EInetChaineOStream target(text);
    EInetUUEncodeFOStream encoder(target, "out");
    EncodeWith(encoder, text, "Cat");
    Peer({"/usr/bin/uudecode", "-o", file}, text.ToStdString());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::unlink(file.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace norvik::test
