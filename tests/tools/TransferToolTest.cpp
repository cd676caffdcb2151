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
        {{"encode", "qp"}, "a=b\xE9\r\n", "a=3Db=E9\r\n"},
        {{"decode", "qp"}, "a=3D=\r\nb=E9", "a=b\xE9"},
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

TEST(TransferToolTest, Errors)
{
    struct Case {
        std::vector<std::string> args;
        std::string in;
        int status;
        const char* message;
    } cases[] = {
        {{"encode"}, "", 2, "which encoding"},
        {{"decode", "rot13"}, "", 2, "unknown encoding 'rot13'"},
        {{"encode", "base64", "--name", "f"}, "", 2, "unexpected argument '--name'"},
        {{"encode", "uu", "--name"}, "", 2, "--name needs a file name"},
        {{"encode", "uu", "--name", "a\nM0V%T"}, "", 2, "line break"},
        {{"decode", "qp", "x"}, "", 2, "unexpected argument 'x'"},
        {{"decode", "qp"}, "ok=G1", 1, "Quoted"},
        {{"decode", "qp"}, "ok\x01", 1, "Quoted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args, c.in, {"LANG=C"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(TransferToolTest, LargeInputsRoundTrip)
{
    // Several of the tool's blocks, cut at places that split groups, lines and escapes.
    std::mt19937 rng(17);
    std::string data(3 * 65536 + 1001, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    for (const char* kind : {"base64", "qp", "uu"}) {
        SCOPED_TRACE(kind);
        const ToolResult encoded = RunTool({"encode", kind}, data);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const ToolResult decoded = RunTool({"decode", kind}, encoded.out);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(decoded.out == data);
    }
}

}  // namespace
}  // namespace norvik::test
