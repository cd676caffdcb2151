// The header: lines in order and their index by name.
#include <norvikinet/mime/EMimeHeader.h>

#include <norvikinet/mime/detail/TextPieces.h>
#include <norvikinet/streams/EInetOStream.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace norvik {

namespace {

// The largest buffer that SendTo keeps for the next header, per thread.
constexpr int kKeptScratch = 4096;

// Turns "A: 1\r\nB: 2" into "A: 1" and "B: 2". Leading spaces and tabs must survive the cut,
// because Add(rawLines) recognises a continuation by them.
PTableau<Chaine> CutLines(const Chaine& text)
{
    PTableau<Chaine> pieces;
    mime_detail::ForEachPiece(text.view(), '\n', "\r",
                              [&](const Chaine& piece) { pieces.Add(piece); });
    return pieces;
}

}  // namespace

EMimeHeader::EMimeHeader(const Chaine& text)
{
    Add(CutLines(text));
}

EMimeHeader::~EMimeHeader() = default;

// The other Add overloads end here when they append a line, so this is where m_lines, m_index and
// m_lastName are kept in step.
EMimeHeader& EMimeHeader::Add(EMimeHeaderLine line)
{
    // Taken before the line is moved into the list, since both the index and m_lastName need the
    // name afterwards.
    Chaine name = line.Name();
    std::vector<EMimeHeaderLine>& lines = m_lines.Mutable();
    if (lines.capacity() == 0) lines.reserve(kFirstCapacity);
    lines.push_back(std::move(line));
    const int pos = static_cast<int>(lines.size()) - 1;
    // Position 24 is the 25th line, the first size for which Indexed() is true. The rebuild enters
    // all 25 lines; later ones are entered singly below.
    if (pos == kIndexFrom) {
        RebuildIndex();  // the header has just become long enough for the index
    } else if (pos > kIndexFrom) {
        m_index[name].push_back(pos);
    }
    m_lastName = std::move(name);
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& line)
{
    // CleanString works in place, so it gets a copy. A line made only of white space becomes empty
    // here and is dropped.
    Chaine text = line;
    EMimeHeaderLine::CleanString(text);
    if (!text.IsEmpty()) Add(EMimeHeaderLine(text));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& name, const Chaine& value)
{
    // The line cleans its name: a name empty after cleaning adds nothing.
    EMimeHeaderLine line(name, value);
    if (!line.Name().IsEmpty()) Add(std::move(line));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& name, const PTableau<Chaine>& values)
{
    EMimeHeaderLine line(name, values);
    if (!line.Name().IsEmpty()) Add(std::move(line));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const PTableau<Chaine>& rawLines)
{
    const PTableau<Chaine> lines = rawLines;
    for (const Chaine& raw : lines) {
        if (raw.IsEmpty()) continue;
        // A continuation needs a previous name. Without one, an indented line falls through to
        // Add(raw), which trims it and parses it as an ordinary line.
        if (!m_lastName.IsEmpty() && (raw[0] == ' ' || raw[0] == '\t')) {
            AddValue(m_lastName, raw);
            continue;
        }
        Add(raw);
    }
    return *this;
}

EMimeHeader& EMimeHeader::Add(const PTableau<EMimeHeaderLine>& lines)
{
    const PTableau<EMimeHeaderLine> copy = lines;  // may be m_lines itself
    for (const EMimeHeaderLine& line : copy) Add(line);
    return *this;
}

// Both searches give the same answer: positions are entered in ascending order, so the front of an
// index entry is the lowest.
int EMimeHeader::FirstPos(const Chaine& name) const
{
    if (!Indexed()) return NthPos(name, 0);
    const auto it = m_index.find(name);
    return (it == m_index.end() || it->second.empty()) ? -1 : it->second.front();
}

int EMimeHeader::NthPos(const Chaine& name, unsigned int n) const noexcept
{
    const std::vector<EMimeHeaderLine>& lines = m_lines.Items();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The && lets n count down only on a matching name. For names A, B, A and n = 1, the first
        // A lowers n to 0 and the second returns 2.
        if (lines[i].Name().EqualsNoCase(name.view()) && n-- == 0) return static_cast<int>(i);
    }
    return -1;
}

// Changing a line's values leaves its name and position alone, so the index needs no update; only
// the Add branch touches it and m_lastName.
template <class Value>
void EMimeHeader::ChangeFirstOrAdd(const Chaine& name, const Value& value,
                                   void (EMimeHeaderLine::*change)(const Value&))
{
    const int pos = FirstPos(name);
    if (pos < 0) {
        Add(name, value);
    } else {
        (m_lines[pos].*change)(value);
    }
}

void EMimeHeader::AddValue(const Chaine& name, const Chaine& value)
{
    // The type of `value` selects the overload of EMimeHeaderLine::Add: a Chaine is split at
    // semicolons outside quotes, while the elements of a table are kept whole.
    ChangeFirstOrAdd(name, value, &EMimeHeaderLine::Add);
}

void EMimeHeader::AddValue(const Chaine& name, const PTableau<Chaine>& values)
{
    ChangeFirstOrAdd(name, values, &EMimeHeaderLine::Add);
}

void EMimeHeader::SetValue(const Chaine& name, const Chaine& value)
{
    ChangeFirstOrAdd(name, value, &EMimeHeaderLine::Set);
}

void EMimeHeader::SetValue(const Chaine& name, const PTableau<Chaine>& values)
{
    ChangeFirstOrAdd(name, values, &EMimeHeaderLine::Set);
}

EMimeHeader& EMimeHeader::Set(const Chaine& text)
{
    // Cut before RemoveAll, because `text` may refer to a name or value stored in this very
    // header. The two overloads below copy their tables first for the same reason.
    const PTableau<Chaine> lines = CutLines(text);
    RemoveAll();
    return Add(lines);
}

EMimeHeader& EMimeHeader::Set(const PTableau<Chaine>& rawLines)
{
    const PTableau<Chaine> lines = rawLines;
    RemoveAll();
    return Add(lines);
}

EMimeHeader& EMimeHeader::Set(const PTableau<EMimeHeaderLine>& lines)
{
    const PTableau<EMimeHeaderLine> copy = lines;
    RemoveAll();
    return Add(copy);
}

void EMimeHeader::RemoveAll() noexcept
{
    m_lines.RemoveAll();
    // The emptied header counts as short, so the index stays unused until a 25th line rebuilds it.
    m_index.clear();
}

void EMimeHeader::Remove(const Chaine& name)
{
    // A copy, since `name` may refer to m_lastName or to a line that is about to go.
    Chaine n = name;
    EMimeHeaderLine::CleanString(n);
    if (FirstPos(n) < 0) return;
    std::vector<EMimeHeaderLine> kept;
    for (const EMimeHeaderLine& line : m_lines.Items())
        if (!line.Name().EqualsNoCase(n.view())) kept.push_back(line);
    m_lines = PTableau<EMimeHeaderLine>(std::move(kept));
    // Removal shifts the positions of later lines, so the old index cannot be patched. If 30 lines
    // shrink to 24, this leaves it empty and searches go line by line again.
    RebuildIndex();
    if (m_lastName == n) m_lastName.Empty();
}

// Must run after any change that moves lines. Spellings differing only in case share one entry,
// and the ascending loop keeps each entry's positions sorted, which FirstPos and Get rely on.
void EMimeHeader::RebuildIndex()
{
    m_index.clear();
    if (!Indexed()) return;
    const std::vector<EMimeHeaderLine>& lines = m_lines.Items();
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_index[lines[i].Name()].push_back(static_cast<int>(i));
}

bool EMimeHeader::Exist(const Chaine& name) const
{
    return FirstPos(name) >= 0;
}

// The pointer refers to an element of m_lines, so adding or removing lines can invalidate it. The
// short search compares the view directly and makes no Chaine.
const EMimeHeaderLine* EMimeHeader::Find(std::string_view name) const
{
    if (Indexed()) {
        const int pos = FirstPos(Chaine(name));
        return pos < 0 ? nullptr : &m_lines.Items()[static_cast<std::size_t>(pos)];
    }
    for (const EMimeHeaderLine& line : m_lines.Items())
        if (line.Name().EqualsNoCase(name)) return &line;
    return nullptr;
}

unsigned int EMimeHeader::Count(const Chaine& name) const
{
    if (!Indexed()) {
        unsigned int count = 0;
        for (const EMimeHeaderLine& line : m_lines.Items())
            if (line.Name().EqualsNoCase(name.view())) ++count;
        return count;
    }
    const auto it = m_index.find(name);
    return it == m_index.end() ? 0u : static_cast<unsigned int>(it->second.size());
}

// n counts from 0 among the lines of that name only, so n = 1 asks for the second. The reference
// is subject to the same limits as the pointer from Find.
const EMimeHeaderLine& EMimeHeader::Get(const Chaine& name, unsigned int n) const
{
    if (!Indexed()) {
        const int pos = NthPos(name, n);
        if (pos < 0) throw std::out_of_range("EMimeHeader: no such line");
        return m_lines[pos];
    }
    const auto it = m_index.find(name);
    if (it == m_index.end() || n >= it->second.size())
        throw std::out_of_range("EMimeHeader: no such line");
    return m_lines[it->second[n]];
}

const EMimeHeaderLine& EMimeHeader::FromPos(unsigned int i) const
{
    if (i >= Size()) throw std::out_of_range("EMimeHeader: no such line");
    return m_lines[static_cast<int>(i)];
}

// Adds the line end unconditionally, whereas SendTo uses the stream's own line end and omits it
// after text that already ends in CR or LF.
Chaine EMimeHeader::AsChaine() const
{
    Chaine out;
    for (const EMimeHeaderLine& line : m_lines) {
        out += line.AsChaine();
        out += "\r\n";
    }
    return out;
}

bool EMimeHeader::HasHeader() const
{
    // True even for a header without lines.
    return true;
}

unsigned int EMimeHeader::GetContentLength(unsigned long flags) const
{
    unsigned int total = 0;
    // Each line counts its text plus 2 for the line end: "Host: a" gives 7 + 2 = 9.
    for (const EMimeHeaderLine& line : m_lines) total += line.GetContentLength(flags);
    return total;
}

void EMimeHeader::SendTo(EInetOStream& out, unsigned long flags) const
{
    if ((flags & kHeader) == 0) return;
    // The lines as one text, sent once: the same bytes as a Send of each line and of its line
    // end (the line end is left out where the line's text already ends a line). Measured
    // first, then written straight into the text's buffer.
    const Chaine eol = out.EndOfLine();
    // A view into `eol`, which therefore has to live until the last line is written.
    const std::string_view e = eol.view();
    // Both passes must use this same test; a line written but not measured would run past the
    // buffer.
    const auto skipped = [&](const EMimeHeaderLine& line) {
        return (flags & kNoContentLength) != 0 && line.Name().EqualsNoCase("Content-Length");
    };
    std::size_t length = 0;
    for (const EMimeHeaderLine& line : m_lines.Items()) {
        if (skipped(line)) continue;
        const std::vector<Chaine>& values = line.Values().Items();
        // Name, ": " and line end. With a two-byte line end, Host with values a and b takes 4 + 2
        // + 2, then 2 for the values and 2 for one "; ": 12 bytes.
        length += line.Name().view().size() + 2 + e.size();
        for (const Chaine& v : values) length += v.view().size();
        // The test also keeps the unsigned size() - 1 from wrapping for a line without values.
        if (values.size() > 1) length += 2 * (values.size() - 1);
    }
    // A written line measures at least 2 bytes, so zero means that there are no lines or that all
    // were skipped.
    if (length == 0) return;
    if (length > INT_MAX) throw std::length_error("Chaine: text too long");
    // Written into a text each thread keeps for it: the stream copies what it is sent, so
    // the buffer is free again at the next header (were it kept, GetBuffer would unshare).
    thread_local Chaine scratch;
    Chaine& text = scratch;
    text.Empty();
    char* const begin = text.GetBuffer(static_cast<int>(length));
    char* p = begin;
    const auto put = [&p](std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
    };
    for (const EMimeHeaderLine& line : m_lines.Items()) {
        if (skipped(line)) continue;
        put(line.Name().view());
        put(": ");
        bool first = true;
        for (const Chaine& v : line.Values().Items()) {
            if (!first) put("; ");
            put(v.view());
            first = false;
        }
        const char last = p[-1];  // never the buffer's start: ": " was written
        if (last != '\r' && last != '\n') put(e);
    }
    // The length actually written, which is below the measured one when a line end was left out.
    text.ReleaseBuffer(static_cast<int>(p - begin));
    {
        // The inner block ends this object's life before the scratch text may be replaced.
        EInetOStreamUseBuffer buffer(out);
        out.Send(text);
    }
    // A rare large header gives its buffer back.
    if (text.GetAllocLength() > kKeptScratch) text = Chaine();
}

}  // namespace norvik
