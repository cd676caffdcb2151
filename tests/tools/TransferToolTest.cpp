// encode and decode: the filters between standard input and standard output, usage errors,
// and inputs larger than the tool's blocks.
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <random>

namespace norvik::test {
namespace {

TEST(TransferToolTest, EncodeAndDecode)
{
    struct Case {
        std::vector<std::string> args;
        std::string in;
        std::string out;
    } cases[] = {
        {{"encode", "base64"}, "Man", "TWFu\n"},
        {{"encode", "base64"}, std::string(58, 'x'), ""},
        {{"encode", "base64"}, "", ""},
        {{"decode", "base64"}, "TW\nFu\nTQ==\n", "ManM"},
        // Quoted-printable, --binary: the bytes exactly, CR LF the only line break.
        {{"encode", "qp", "--binary"}, "a=b\xE9\r\n", "a=3Db=E9\r\n"},
        {{"encode", "qp", "--binary"}, "a\nb", "a=0Ab"},
        {{"decode", "qp", "--binary"}, "a=3D=\r\nb=E9", "a=b\xE9"},
        {{"decode", "qp", "--binary"}, "a\r\nb", "a\r\nb"},
        // Quoted-printable text (the default): LF ends a line, "=" LF is a soft break.
        {{"encode", "qp"}, "a=b\xE9\nline two\n", "a=3Db=E9\nline two\n"},
        {{"encode", "qp"}, "dos\r\n", "dos=0D\n"},
        {{"encode", "qp"}, "blank \ntab\t\nend ", "blank=20\ntab=09\nend =\n"},
        {{"encode", "qp"},
         std::string(80, 'x') + "\n",
         std::string(75, 'x') + "=\n" + std::string(5, 'x') + "\n"},
        {{"encode", "qp"}, std::string(74, 'x') + " \n", std::string(74, 'x') + "=\n=20\n"},
        {{"decode", "qp"}, "a=3D=\nb=E9\nc\n", "a=b\xE9\nc\n"},
        {{"decode", "qp"}, "soft=\r\nhard\r\nend", "softhard\nend"},
        {{"decode", "qp"}, "cr=0D=0A\n", "cr\r\n\n"},
        {{"encode", "uu", "--name", "f"}, "Cat", "begin 644 f\r\n#0V%T\r\n`\r\nend\r\n"},
        {{"encode", "uu"}, "Cat", "begin 644 data\r\n#0V%T\r\n`\r\nend\r\n"},
        {{"encode", "uu", "--name", "caf\xC3\xA9"}, "", ""},
        {{"decode", "uu"}, "junk\nbegin 644 f\n#0V%T\n`\nend\n", "Cat"},
    };
    // Lines end with LF on a terminal, and the text with one.
    std::string line;
    for (int i = 0; i < 19; ++i) line += "eHh4";
    cases[1].out = line + "\neA==\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + ": " + c.in);
        const ToolResult r = RunTool(c.args, c.in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // The file name is native text in the header (é is 0xE9 there).
    EXPECT_EQ(RunTool({"encode", "uu", "--name", "caf\xC3\xA9"}, "C").out.substr(0, 15),
              "begin 644 caf\xE9\r");
}

// The tool run with a folder as standard input: an input that cannot be read.
ToolResult RunOnFolderInput(const std::vector<std::string>& args)
{
    std::string script = "exec \"$0\"";
    for (const std::string& a : args) script += " " + a;
    return RunTool({"-c", script + " < /", NORVIKINET_TOOL_PATH}, {}, {"LC_ALL=C"}, "/bin/sh");
}

TEST(TransferToolTest, Errors)
{
    struct Case {
        std::vector<std::string> args;
        std::string in;
        int status;
        const char* message;
        bool folderInput = false;
    } cases[] = {
        {{"encode"}, "", 2, "which encoding"},
        {{"decode", "rot13"}, "", 2, "unknown encoding 'rot13'"},
        {{"encode", "base64", "--name", "f"}, "", 2, "unexpected argument '--name'"},
        {{"encode", "uu", "--name"}, "", 2, "--name needs a file name"},
        {{"encode", "uu", "--name", "a\nM0V%T"}, "", 2, "line break"},
        {{"decode", "qp", "x"}, "", 2, "unexpected argument 'x'"},
        {{"decode", "qp"}, "ok=G1", 1, "Malformed escape sequence in quoted-printable text."},
        {{"decode", "qp"}, "ok\x01", 1, "Invalid character in quoted-printable text."},
        // A read error names its cause in the interface language.
        {{"encode", "base64"}, "", 1, "norvik-inet: reading the input: ", true},
        {{"--lang", "fr", "encode", "qp"},
         "",
         1,
         "norvik-inet: lecture de l'entr\xC3\xA9"
         "e : ",
         true},
        {{"--lang", "de", "decode", "qp"}, "", 1, "norvik-inet: Lesen der Eingabe: ", true},
        {{"--lang", "fr", "decode", "uu"},
         "",
         1,
         "norvik-inet: lecture de l'entr\xC3\xA9"
         "e : ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r =
            c.folderInput ? RunOnFolderInput(c.args) : RunTool(c.args, c.in, {"LC_ALL=C"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Quoted-printable text against Python's binascii and quopri: what the tool encodes, Python
// decodes to the same text, and the other way round; lines stay within 76 characters.
TEST(TransferToolTest, QuotedPrintableTextAgreesWithPython)
{
    const std::string texts[] = {
        "plain\n",
        "Gr\xC3\xBC\xC3\x9F"
        "e = greetings\n\nsecond paragraph  \n\tindented\n",
        std::string(200, 'y') + "\n" + std::string(75, 'z') + "\n" + std::string(76, 'z'),
        "trailing blank \nand tab\t\n=== \n.\nFrom here\n",
        "no final line end",
        "",
    };
    const std::string decode =
        "import sys, binascii, quopri; d = sys.stdin.buffer.read(); "
        "a = binascii.a2b_qp(d); assert a == quopri.decodestring(d); "
        "sys.stdout.buffer.write(a)";
    const std::string encode =
        "import sys, binascii; sys.stdout.buffer.write(binascii.b2a_qp(sys.stdin.buffer.read()))";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ToolResult ours = RunTool({"encode", "qp"}, text);
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(ours.out.find('\r'), std::string::npos);
        std::size_t start = 0;
        for (std::size_t end; (end = ours.out.find('\n', start)) != std::string::npos;
             start = end + 1)
            EXPECT_LE(end - start, 76u);
        const ToolResult python = RunTool({"-c", decode}, ours.out, {}, "/usr/bin/python3");
        ASSERT_EQ(python.status, 0) << python.err;
        EXPECT_TRUE(python.out == text) << python.out;

        const ToolResult theirs = RunTool({"-c", encode}, text, {}, "/usr/bin/python3");
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        const ToolResult back = RunTool({"decode", "qp"}, theirs.out);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out == text) << back.out;
    }
}

TEST(TransferToolTest, LargeInputsRoundTrip)
{
    // Several of the tool's blocks, cut at places that split groups, lines and escapes.
    std::mt19937 rng(17);
    std::string data(3 * 65536 + 1001, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const std::vector<std::string> kinds[] = {{"base64"}, {"qp"}, {"qp", "--binary"}, {"uu"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.back());
        std::vector<std::string> encode{"encode"}, decode{"decode"};
        encode.insert(encode.end(), kind.begin(), kind.end());
        decode.insert(decode.end(), kind.begin(), kind.end());
        const ToolResult encoded = RunTool(encode, data);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const ToolResult decoded = RunTool(decode, encoded.out);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(decoded.out == data);
    }
}

}  // namespace
}  // namespace norvik::test
