// The mail document: fields, addresses, texts and files, and reading a message line by line.
// Writing its source is in CInternetMailDocSource.cpp.
#include <norvikinet/mail/CInternetMailDoc.h>

#include <norvikinet/mail/detail/EncodedWords.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFile.h>

#include <algorithm>
#include <cerrno>

namespace norvik {

using platform::CFileException;

namespace {

constexpr std::string_view kPrefix = CInternetMailDoc::kEncodedWordPrefix;

// A field name as given, without the colon that may end it.
CInternetMailDoc::CString WithoutColon(CInternetMailDoc::CString name)
{
    if (name.EndsWith(":")) name.Truncate(name.GetLength() - 1);
    return name;
}

CInternetMailDoc::CString FieldKey(const CInternetMailDoc::CString& name)
{
    CInternetMailDoc::CString key = WithoutColon(name);
    key.MakeLower();
    return key;
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Base64Value(char c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Removes surrounding double quotes one at a time: a leading one, else a trailing one.
void Unquote(CInternetMailDoc::CString& text)
{
    for (;;) {
        if (text.StartsWith("\""))
            text.Delete(0);
        else if (text.EndsWith("\""))
            text.Truncate(text.GetLength() - 1);
        else
            return;
    }
}

// The name a message gives an attachment, made safe as a file name inside the temporary
// folder: the text before a NUL, its last path component ('/' or '\'), never "." or "..".
// Empty when nothing usable is left.
CInternetMailDoc::CString AttachmentFileName(const CInternetMailDoc::CString& given)
{
    std::string_view name = given.view();
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return CInternetMailDoc::CString(name);
}

}  // namespace

CInternetMailDoc::CInternetMailDoc() = default;

CInternetMailDoc::~CInternetMailDoc()
{
    DeleteContents();
}

bool CInternetMailDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument()) return false;
    m_fieldValues.RemoveAll();
    m_fieldNames.RemoveAll();
    m_wordEndsField.Empty();
    SetHeaderFieldValue("MIME-Version", "1.0");
    return true;
}

void CInternetMailDoc::DestroyParts() noexcept
{
    for (CInternetMailDoc* part : m_parts) delete part;
    m_parts.clear();
    m_currentPart = nullptr;
}

void CInternetMailDoc::CloseFiles() noexcept
{
    for (CFile* file : m_files) {
        const CString path = file->GetFilePath();
        file->Abort();
        if (std::find(m_tempFiles.begin(), m_tempFiles.end(), file) != m_tempFiles.end()) {
            try {
                CFile::Remove(path);
            } catch (const CFileException&) {  // a temporary file already gone is no error
            }
        }
        delete file;
    }
    m_files.clear();
    m_tempFiles.clear();
    m_dataFile = nullptr;
}

void CInternetMailDoc::DeleteContents()
{
    DestroyParts();
    CloseFiles();
    m_text.Empty();
    m_boundary.Empty();
    m_contentKind = contentText;
    StartRead(1, 0);
}

void CInternetMailDoc::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_cancel = false;
        }
        GetSource(archive);
        return;
    }
    StartRead(1, 0);
    CString line;
    while (archive.ReadString(line)) ReadLine(line);
    EndRead();
}

void CInternetMailDoc::Cancel()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancel = true;
}

bool CInternetMailDoc::IsCancelled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cancel;
}

// ---- Header fields ----------------------------------------------------------------------

void CInternetMailDoc::SetHeaderFieldValue(CString name, CString value)
{
    name = WithoutColon(name);
    value.Trim();
    const bool endsWithWord = value.EndsWith("?=");
    DecodeHeaderFieldValue(value);
    const CString key = FieldKey(name);
    m_fieldValues.SetAt(key, value);
    m_wordEndsField = endsWithWord ? key : CString();
    for (int i = m_fieldNames.GetSize() - 1; i >= 0; --i)
        if (m_fieldNames[i].EqualsNoCase(key)) m_fieldNames.RemoveAt(i);
    m_fieldNames.Add(name);
}

int CInternetMailDoc::GetHeaderFieldValue(CString name, CString& value) const
{
    return m_fieldValues.Lookup(FieldKey(name), value) ? 1 : 0;
}

int CInternetMailDoc::GetHeaderFieldLine(const CString& name, CString& line) const
{
    line.Empty();
    CString value;
    if (!GetHeaderFieldValue(name, value)) return 0;
    line = WithoutColon(name);
    line += ": ";
    line += value;
    return 1;
}

void CInternetMailDoc::AppendToHeaderFieldValue(CString name, CString value)
{
    name = WithoutColon(name);
    value.Trim();
    const bool startsWithWord = value.StartsWith("=?");
    const bool endsWithWord = value.EndsWith("?=");
    const bool decoded = DecodeHeaderFieldValue(value) != 0;
    if (value.IsEmpty()) return;
    const CString key = FieldKey(name);
    const CString* stored = m_fieldValues.Find(key);
    if (stored == nullptr) {
        SetHeaderFieldValue(name, value);
        return;
    }
    CString joined = *stored;
    // Only the space between two encoded words goes (RFC 2047): a continuation that holds an
    // encoded word after plain text, or that follows plain text, keeps its space.
    const bool joinWords = decoded && startsWithWord && m_wordEndsField == key;
    // Nothing goes before a first value ("Subject:" alone on its line, the text on the next):
    // a space there would become part of the value.
    if (key == "to" && !joined.IsEmpty() && !joined.EndsWith(","))
        joined += ',';
    else if (!joinWords && !joined.IsEmpty())
        joined += ' ';
    joined += value;
    m_fieldValues.SetAt(key, joined);
    m_wordEndsField = endsWithWord ? key : CString();
}

void CInternetMailDoc::RemoveHeaderField(const CString& name)
{
    const CString key = FieldKey(name);
    m_fieldValues.RemoveKey(key);
    for (int i = m_fieldNames.GetSize() - 1; i >= 0; --i)
        if (m_fieldNames[i].EqualsNoCase(key)) m_fieldNames.RemoveAt(i);
}

void CInternetMailDoc::SetOrRemove(const char* name, const char* value)
{
    if (value == nullptr)
        RemoveHeaderField(name);
    else
        SetHeaderFieldValue(name, value);
}

namespace {

CInternetMailDoc::CString AddressWithName(const char* address, const char* name, bool noCase)
{
    CInternetMailDoc::CString value = address ? address : "";
    const CInternetMailDoc::CString n = name ? name : "";
    const bool same = noCase ? n.EqualsNoCase(value) : n == value;
    if (!n.IsEmpty() && !same) {
        value += " (";
        value += n;
        value += ')';
    }
    return value;
}

}  // namespace

void CInternetMailDoc::SetFrom(const char* address, const char* name)
{
    SetHeaderFieldValue("From", AddressWithName(address, name, true));
}

void CInternetMailDoc::SetTo(const char* address, const char* name)
{
    SetHeaderFieldValue("To", AddressWithName(address, name, true));
}

void CInternetMailDoc::SetFrom(const char* value)
{
    SetOrRemove("From", value);
}
void CInternetMailDoc::SetTo(const char* value)
{
    SetOrRemove("To", value);
}
void CInternetMailDoc::SetSubject(const char* value)
{
    SetOrRemove("Subject", value);
}
void CInternetMailDoc::SetMailer(const char* value)
{
    SetOrRemove("X-Mailer", value);
}
void CInternetMailDoc::SetOrganization(const char* value)
{
    SetOrRemove("Organization", value);
}

int CInternetMailDoc::GetFrom(CString& value) const
{
    return GetHeaderFieldValue("From", value);
}
int CInternetMailDoc::GetTo(CString& value) const
{
    return GetHeaderFieldValue("To", value);
}
int CInternetMailDoc::GetSubject(CString& value) const
{
    return GetHeaderFieldValue("Subject", value);
}
int CInternetMailDoc::GetMailer(CString& value) const
{
    return GetHeaderFieldValue("X-Mailer", value);
}
int CInternetMailDoc::GetOrganization(CString& value) const
{
    return GetHeaderFieldValue("Organization", value);
}

// Encoded words: UTF-8, Windows-1252 and the B form first (into native text, when it can hold
// them), then ISO-8859-1 in the Q form; other charsets stay as they are.
int CInternetMailDoc::DecodeHeaderFieldValue(CString& value)
{
    int decoded = mail_detail::DecodeEncodedWords(value) ? 1 : 0;
    int from = 0;
    for (;;) {
        const int start = value.FindNoCase(kPrefix, from);
        if (start < 0) return decoded;
        const std::string_view v = value.view();
        CString result(v.substr(0, static_cast<std::size_t>(start)));
        std::size_t i = static_cast<std::size_t>(start) + kPrefix.size();
        for (; i < v.size(); ++i) {
            const char c = v[i];
            if (c == '?' && i + 1 < v.size() && v[i + 1] == '=') {
                i += 2;
                break;
            }
            if (c == '_') {
                result += ' ';
            } else if (c == '=' && i + 2 < v.size() && HexValue(v[i + 1]) >= 0 &&
                       HexValue(v[i + 2]) >= 0) {
                result += static_cast<char>(HexValue(v[i + 1]) * 16 + HexValue(v[i + 2]));
                i += 2;
            } else {
                result += c;
            }
        }
        if (i < v.size()) result += v.substr(i);
        value = result;
        decoded = 1;
        // The text before the word held no prefix: a new one can only begin in the bytes just
        // decoded, at most a prefix's length before them. The text gets shorter each round.
        from = std::max(0, start - static_cast<int>(kPrefix.size()));
    }
}

// ---- Addresses --------------------------------------------------------------------------

void CInternetMailDoc::AddTo(const char* address)
{
    if (address == nullptr) return;
    CString text = address;
    if (text.StartsWith(",")) text.Delete(0);
    AppendToHeaderFieldValue("To", text);
}

void CInternetMailDoc::AddTo(const char* address, const char* name)
{
    // One ", " between entries and none before the first, instead of a comma before every
    // entry (which left empty entries in the list).
    const CString entry = AddressWithName(address, name, false);
    CString value;
    if (!GetHeaderFieldValue("To", value) || value.IsEmpty()) {
        SetHeaderFieldValue("To", entry);
        return;
    }
    value += value.EndsWith(",") ? " " : ", ";
    value += entry;
    m_fieldValues.SetAt("to", value);
}

void CInternetMailDoc::AddTo(CStringArray& addresses)
{
    for (const CString& a : addresses) AddTo(a.c_str());
}

void CInternetMailDoc::AddTo(CStringArray& addresses, CStringArray& names)
{
    for (int i = 0; i < addresses.GetSize(); ++i)
        AddTo(addresses[i].c_str(), i < names.GetSize() ? names[i].c_str() : "");
}

void CInternetMailDoc::FillAddrNames(CString& list, CStringArray& addresses, CStringArray& names)
{
    addresses.RemoveAll();
    names.RemoveAll();
    list.Trim();
    const std::string_view v = list.view();
    bool quoted = false;
    bool comment = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        const bool end = i == v.size();
        const char c = end ? ',' : v[i];
        if (!end && c == '"' && !comment) {
            quoted = !quoted;
        } else if (!end && !quoted && c == '(') {
            comment = true;
        } else if (!end && !quoted && c == ')') {
            comment = false;
        } else if (end || (c == ',' && !quoted && !comment)) {
            CString address;
            CString name;
            if (SplitMailName(CString(v.substr(start, i - start)), address, name)) {
                addresses.Add(address);
                names.Add(name);
            }
            start = i + 1;
        }
    }
}

int CInternetMailDoc::SplitMailName(CString text, CString& address, CString& name)
{
    text.Trim();
    address.Empty();
    name.Empty();
    if (text.IsEmpty()) return 0;
    const std::string_view v = text.view();
    const int length = text.GetLength();
    int lt = -1, gt = -1, lp = -1, rp = -1;
    bool quoted = false, inAddress = false, inComment = false;
    for (int i = 0; i < length; ++i) {
        const char c = v[static_cast<std::size_t>(i)];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '<' && !inComment && lt < 0) {
            lt = i;
            inAddress = true;
        } else if (c == '>' && inAddress) {
            gt = i;
            inAddress = false;
        } else if (c == '(' && !inAddress && lp < 0) {
            lp = i;
            inComment = true;
        } else if (c == ')' && inComment) {
            rp = i;
            inComment = false;
        }
    }
    if (lt >= 0) {
        address = text.Mid(lt + 1, (gt >= 0 ? gt : length) - lt - 1);
        if (lp < 0) name = text.Left(lt) + (gt >= 0 ? text.Mid(gt + 1) : CString());
    }
    if (lp >= 0) {
        name = text.Mid(lp + 1, (rp >= 0 ? rp : length) - lp - 1);
        if (lt < 0) address = text.Left(lp) + (rp >= 0 ? text.Mid(rp + 1) : CString());
    }
    if (lt < 0 && lp < 0) address = name = text;
    address.Trim();
    Unquote(address);
    name.Trim();
    Unquote(name);
    if (name.IsEmpty()) name = address;
    return 1;
}

int CInternetMailDoc::GetAddrNames(const char* field, CStringArray* addresses,
                                   CStringArray* names) const
{
    CString value;
    if (!GetHeaderFieldValue(field, value)) return 0;
    CStringArray a, n;
    FillAddrNames(value, a, n);
    if (addresses) *addresses = a;
    if (names) *names = n;
    return 1;
}

int CInternetMailDoc::GetFrom(CStringArray& addresses, CStringArray& names) const
{
    return GetAddrNames("From", &addresses, &names);
}
int CInternetMailDoc::GetTo(CStringArray& addresses, CStringArray& names) const
{
    return GetAddrNames("To", &addresses, &names);
}
int CInternetMailDoc::GetFromAddresses(CStringArray& addresses) const
{
    return GetAddrNames("From", &addresses, nullptr);
}
int CInternetMailDoc::GetFromNames(CStringArray& names) const
{
    return GetAddrNames("From", nullptr, &names);
}
int CInternetMailDoc::GetToAddresses(CStringArray& addresses) const
{
    return GetAddrNames("To", &addresses, nullptr);
}
int CInternetMailDoc::GetCcAddresses(CStringArray& addresses) const
{
    return GetAddrNames("Cc", &addresses, nullptr);
}
int CInternetMailDoc::GetToNames(CStringArray& names) const
{
    return GetAddrNames("To", nullptr, &names);
}

// ---- Texts and files --------------------------------------------------------------------

void CInternetMailDoc::SetText(const char* text)
{
    m_text = text ? CString(text) : CString();
}

void CInternetMailDoc::AddText(const char* text)
{
    if (text) m_text += text;
}

int CInternetMailDoc::GetTextsCount() const
{
    int count = m_text.IsEmpty() ? 0 : 1;
    for (const CInternetMailDoc* part : m_parts) count += part->GetTextsCount();
    return count;
}

int CInternetMailDoc::GetText(CString& text, int index)
{
    if (index < 0) return 0;
    if (!m_text.IsEmpty()) {
        if (index == 0) {
            text = m_text;
            return 1;
        }
        --index;
    }
    for (CInternetMailDoc* part : m_parts) {
        const int count = part->GetTextsCount();
        if (index < count) return part->GetText(text, index);
        index -= count;
    }
    return 0;
}

int CInternetMailDoc::AddFile(const char* path)
{
    if (path == nullptr) return 0;
    auto* file = new CFile;
    CFileException error;
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        delete file;
        return 0;
    }
    const int before = static_cast<int>(m_files.size());
    m_files.push_back(file);
    return before;
}

int CInternetMailDoc::SetFile(const char* path)
{
    CloseFiles();
    return AddFile(path);
}

int CInternetMailDoc::GetFilesCount() const
{
    int count = static_cast<int>(m_files.size());
    for (const CInternetMailDoc* part : m_parts) count += part->GetFilesCount();
    return count;
}

platform::CFile* CInternetMailDoc::GetFile(int index, int detach)
{
    if (index < 0) return nullptr;
    if (index < static_cast<int>(m_files.size())) {
        CFile* file = m_files[static_cast<std::size_t>(index)];
        if (detach) std::erase(m_tempFiles, file);
        return file;
    }
    index -= static_cast<int>(m_files.size());
    for (CInternetMailDoc* part : m_parts) {
        const int count = part->GetFilesCount();
        if (index < count) return part->GetFile(index, detach);
        index -= count;
    }
    return nullptr;
}

// ---- Reading ----------------------------------------------------------------------------

int CInternetMailDoc::IsMimeMessage() const
{
    CString value;
    return GetHeaderFieldValue("MIME-Version", value);
}

void CInternetMailDoc::StartRead(int header, int mimeVersion)
{
    m_currentField.Empty();
    m_fieldValues.RemoveAll();
    m_fieldNames.RemoveAll();
    m_wordEndsField.Empty();
    if (mimeVersion) SetHeaderFieldValue("MIME-Version", "1.0");
    m_currentPart = nullptr;
    m_dataFile = nullptr;
    m_inHeader = header != 0;
    m_linesCount = 0;
}

void CInternetMailDoc::ReadLine(CString& line)
{
    ++m_linesCount;
    if (!m_inHeader) {
        ReadContentLine(line);
    } else if (line.IsEmpty()) {
        m_inHeader = false;
        EndReadHeader();
    } else {
        ReadHeaderLine(line);
    }
}

void CInternetMailDoc::ReadHeaderLine(CString& line)
{
    line.TrimRight(" \t\r\n");
    if (line.IsEmpty()) {
        m_currentField.Empty();
        return;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        line.TrimLeft(" \t");
        if (!m_currentField.IsEmpty()) AppendToHeaderFieldValue(m_currentField, line);
        return;
    }
    const int colon = line.Find(':');
    if (colon > 0) {
        m_currentField = line.Left(colon);
        SetHeaderFieldValue(m_currentField, line.Mid(colon + 1));
    } else {
        m_currentField.Empty();
    }
}

void CInternetMailDoc::EndReadHeader()
{
    GetTypeInHeader();
    GetEncodingInHeader();
    if (!(IsMimeMessage() && m_contentKind == contentMultipart)) StartReadingContentBlock();
}

void CInternetMailDoc::GetTypeInHeader()
{
    m_boundary.Empty();
    m_dataFile = nullptr;
    m_contentKind = contentText;
    m_tempPath.Empty();
    CString value;
    if (!IsMimeMessage() || !GetHeaderFieldValue("Content-Type", value)) return;
    m_contentKind = contentSingleFile;

    const int semicolon = value.Find(';');
    const CString head = semicolon >= 0 ? value.Left(semicolon) : value;
    CString type, subtype;
    if (!head.Split('/', type, subtype)) type = head;
    type.Trim().MakeLower();
    subtype.Trim().MakeLower();

    CString boundary, name;
    if (semicolon >= 0) {
        const std::string_view rest = value.view().substr(static_cast<std::size_t>(semicolon));
        std::size_t i = rest.find_first_not_of(" \t;");
        // Parameters: name=value pairs split at semicolons outside double quotes.
        while (i != std::string_view::npos && i < rest.size()) {
            bool quoted = false;
            std::size_t end = i;
            std::size_t equals = std::string_view::npos;
            for (; end < rest.size(); ++end) {
                const char c = rest[end];
                if (c == '"') quoted = !quoted;
                if (quoted) continue;
                if (c == ';') break;
                if (c == '=' && equals == std::string_view::npos) equals = end;
            }
            if (equals != std::string_view::npos) {
                CString pname(rest.substr(i, equals - i));
                CString pvalue(rest.substr(equals + 1, end - equals - 1));
                pname.Trim().MakeLower();
                pvalue.Remove('"');
                pvalue.Trim();
                if (pname == "boundary") boundary = pvalue;
                if (pname == "name") name = pvalue;
            }
            i = end < rest.size() ? rest.find_first_not_of(" \t;", end) : std::string_view::npos;
        }
    }
    if (type == "multipart") {
        m_boundary = boundary;
        if (!m_boundary.IsEmpty()) m_contentKind = contentMultipart;
    } else if (type == "message" || type == "text") {
        m_contentKind = contentText;
    }
    if (m_contentKind == contentSingleFile) m_tempPath = AttachmentFileName(name);
}

void CInternetMailDoc::GetEncodingInHeader()
{
    m_encoding = encodingNone;
    CString value;
    if (!IsMimeMessage() || !GetHeaderFieldValue("Content-Transfer-Encoding", value)) return;
    value.Trim();
    if (value.EqualsNoCase("base64"))
        m_encoding = encodingBase64;
    else if (value.EqualsNoCase("quoted-printable"))
        m_encoding = encodingQuotedPrintable;
}

void CInternetMailDoc::CreateDataFile()
{
    // The named file is created new (O_EXCL, mode 0600), so that an existing file or link is
    // never opened; a name taken gets " (n)". When no name is usable, or creation fails for
    // another reason than the name being taken, a unique "eml" file is made instead.
    auto* file = new CFile;
    bool open = false;
    if (!m_tempPath.IsEmpty()) {
        CString folder = CFile::TemporaryFolder();
        if (!folder.EndsWith("/")) folder += '/';
        const int dot = m_tempPath.ReverseFind('.');
        const CString base = dot >= 0 ? m_tempPath.Left(dot) : m_tempPath;
        const CString extension = dot >= 0 ? m_tempPath.Mid(dot) : CString();
        for (int n = 0; n <= kMaxNumberedNames && !open; ++n) {
            const CString candidate =
                n == 0 ? m_tempPath
                       : CString::Format("%s (%d)%s", base.c_str(), n, extension.c_str());
            CFileException error;
            open = file->Open(folder + candidate,
                              CFile::modeCreateNew | CFile::modeReadWrite | CFile::shareExclusive,
                              &error);
            if (!open && error.GetOsError() != EEXIST) break;
        }
    }
    if (!open) {
        try {
            file->OpenTemporary("eml");
            open = true;
        } catch (const CFileException&) {
        }
    }
    if (!open) {  // the body is dropped
        delete file;
        return;
    }
    m_files.push_back(file);
    m_tempFiles.push_back(file);
    m_dataFile = file;
    m_tempPath = file->GetFilePath();
}

void CInternetMailDoc::StartReadingContentBlock()
{
    EndReadData();
    if (m_currentPart) m_currentPart->EndRead();
    m_currentPart = nullptr;
    if (m_contentKind == contentSingleFile) CreateDataFile();
    if (IsMimeMessage() && !m_boundary.IsEmpty()) {
        auto* part = new CInternetMailDoc;
        m_parts.push_back(part);
        m_currentPart = part;
        part->StartRead(1, 1);
    }
}

void CInternetMailDoc::ReadContentLine(CString& line)
{
    if (IsMimeMessage() && !m_boundary.IsEmpty() && line.StartsWith("--") &&
        line.view().substr(2).starts_with(m_boundary.view())) {
        CString rest = line.Mid(2 + m_boundary.GetLength());
        if (rest.StartsWith("--")) {
            EndReadData();
            if (m_currentPart) m_currentPart->EndRead();
            m_currentPart = nullptr;
            return;
        }
        StartReadingContentBlock();
        if (!rest.IsEmpty() && m_currentPart) m_currentPart->ReadLine(rest);
        return;
    }
    if (m_currentPart)
        m_currentPart->ReadLine(line);
    else if (m_contentKind != contentMultipart)
        ReadDataLine(line);
}

void CInternetMailDoc::ReadDataLine(CString& line)
{
    const std::string_view v = line.view();
    std::string bytes;
    bytes.reserve(v.size() + 2);
    if (m_encoding == encodingQuotedPrintable) {
        bool soft = false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const char c = v[i];
            if (c == '=' && i + 1 == v.size()) {
                soft = true;
            } else if (c == '=' && i + 2 < v.size() && HexValue(v[i + 1]) >= 0 &&
                       HexValue(v[i + 2]) >= 0) {
                bytes += static_cast<char>(HexValue(v[i + 1]) * 16 + HexValue(v[i + 2]));
                i += 2;
            } else {
                bytes += c;
            }
        }
        if (!soft) bytes += "\r\n";
    } else if (m_encoding == encodingBase64) {
        unsigned int bits = 0;
        int count = 0;
        for (const char c : v) {
            const int value = Base64Value(c);
            if (value < 0) break;  // a line end, the padding or a byte outside the alphabet
            bits = (bits << 6) | static_cast<unsigned int>(value);
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes += static_cast<char>((bits >> count) & 0xFFu);
            }
        }
    } else {
        bytes.append(v);
        bytes += "\r\n";
    }
    if (m_contentKind == contentSingleFile) {
        if (m_dataFile == nullptr || bytes.empty()) return;
        try {
            m_dataFile->Write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        } catch (const CFileException&) {
            m_dataFile = nullptr;  // no further data goes to this body
        }
        return;
    }
    m_text += bytes;
}

void CInternetMailDoc::EndReadData()
{
    if (m_dataFile) {
        try {
            m_dataFile->Seek(0, 0);  // ready for the caller to read from its start
        } catch (const CFileException&) {
        }
    }
    m_dataFile = nullptr;
}

void CInternetMailDoc::EndRead()
{
    EndReadData();
    if (m_currentPart) m_currentPart->EndRead();
    m_currentPart = nullptr;
    NormalizeDoc();
}

void CInternetMailDoc::NormalizeDoc()
{
    m_contentKind &= ~contentMultipart;
    if (!m_parts.empty()) {
        m_contentKind |= contentMultipart;
        for (CInternetMailDoc* part : m_parts) part->NormalizeDoc();
    }
    for (CInternetMailDoc* part : m_parts) {
        m_files.insert(m_files.end(), part->m_files.begin(), part->m_files.end());
        m_tempFiles.insert(m_tempFiles.end(), part->m_tempFiles.begin(), part->m_tempFiles.end());
        part->m_files.clear();
        part->m_tempFiles.clear();
        part->m_dataFile = nullptr;
    }
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        CInternetMailDoc* part = m_parts[i];
        if (part->m_parts.empty()) continue;
        std::vector<CInternetMailDoc*> inner;
        inner.swap(part->m_parts);
        part->m_currentPart = nullptr;
        m_parts.insert(m_parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, inner.begin(),
                       inner.end());
        if (part->m_text.IsEmpty()) {
            delete part;
            m_parts.erase(m_parts.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
    std::erase_if(m_parts, [](CInternetMailDoc* part) {
        if (!part->m_text.IsEmpty()) return false;
        delete part;
        return true;
    });
    if (m_text.IsEmpty() && !m_parts.empty()) {
        m_text = m_parts.front()->m_text;
        delete m_parts.front();
        m_parts.erase(m_parts.begin());
    }
}

}  // namespace norvik
