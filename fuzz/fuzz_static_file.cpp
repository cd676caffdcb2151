// Maps arbitrary request paths to files of a static-file page whose root folder holds files,
// a folder and symbolic links leading inside and out: every path it answers must be a regular
// file inside the root, after every link is followed, and the file a session opens for it
// must be that very file.
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/url/EInetURL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;  // canonical

void MakeRoot()
{
    namespace fs = std::filesystem;
    const fs::path base =
        fs::temp_directory_path() / ("norvik-fuzz-static-" + std::to_string(::getpid()));
    fs::create_directories(base / "root" / "sub");
    std::ofstream(base / "root" / "index.html") << "index";
    std::ofstream(base / "root" / "sub" / "page.txt") << "page";
    std::ofstream(base / "outside.txt") << "secret";
    std::error_code ec;
    fs::create_symlink("sub/page.txt", base / "root" / "inside", ec);
    fs::create_symlink("../outside.txt", base / "root" / "out", ec);
    fs::create_symlink("/etc", base / "root" / "etc", ec);
    fs::create_directory_symlink("..", base / "root" / "up", ec);
    g_root = fs::canonical(base / "root").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (g_root.empty()) MakeRoot();
    static EHTTPServerPageStaticFile* page = new EHTTPServerPageStaticFile(
        EInetURL("http://localhost:8080/static"), Chaine(g_root.c_str()));
    const Chaine text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (bool encoded : {true, false}) {
        EInetURL url("http://localhost:8080");
        url.SetReference(text, true, encoded);
        const Chaine local = page->LocalPathName(url);
        if (local.IsEmpty()) continue;
        std::error_code ec;
        const auto real = std::filesystem::canonical(std::string(local.view()), ec).string();
        if (ec || real.rfind(g_root + "/", 0) != 0) std::abort();
        if (!std::filesystem::is_regular_file(real)) std::abort();

        // The session opens the file while it maps the path: the same file, inside the root.
        IHTTPServerPage::CManagedSession managed(*page);
        auto* session = static_cast<EHTTPServerPageStaticFile::CStaticFileSession*>(
            static_cast<IHTTPServerPage::IPageSession*>(managed));
        if (!session->SetURL(url, "GET")) std::abort();
        if (session->LocalPathName() != local) std::abort();
        const platform::CFile* file = session->File();
        if (file == nullptr) std::abort();
        struct stat opened {};
        struct stat named {};
        if (::fstat(file->Handle(), &opened) != 0 || ::stat(real.c_str(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            std::abort();
        }
    }
    return 0;
}
