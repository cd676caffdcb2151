// Reads arbitrary bytes as a mail source, then writes the document's source and reads that
// again: never crashes, and every temporary file the documents made is gone once they are.
// The temporary folder is a private one made at start-up, so that leftovers are seen.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/platform/CFile.h>

#include "support/MemoryArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_folder;

void Read(norvik::CInternetMailDoc& doc, const std::string& source)
{
    norvik::test::StringDevice device(source);
    norvik::platform::CArchive archive(&device, norvik::platform::CArchive::load);
    doc.Serialize(archive);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/fuzz-mail-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    g_folder = name;
    setenv("TMPDIR", name, 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string written;
    {
        norvik::CInternetMailDoc doc;
        Read(doc, input);
        norvik::platform::CString text;
        for (int i = 0; i < doc.GetTextsCount(); ++i)
            if (!doc.GetText(text, i)) std::abort();
        for (int i = 0; i < doc.GetFilesCount(); ++i) {
            norvik::platform::CFile* file = doc.GetFile(i);
            if (file == nullptr) std::abort();
            const std::filesystem::path path(file->GetFilePath().ToStdString());
            if (path.parent_path() != g_folder) std::abort();  // a name left the folder
        }
        norvik::test::StringDevice device;
        {
            norvik::platform::CArchive archive(&device, norvik::platform::CArchive::store);
            doc.Serialize(archive);
            archive.Close();
        }
        written = device.Output();
        norvik::CInternetMailDoc again;
        Read(again, written);
    }
    if (!std::filesystem::is_empty(g_folder)) std::abort();  // a temporary file was left
    return 0;
}
