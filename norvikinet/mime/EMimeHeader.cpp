// The header: lines in order and their index by name.
#include <norvikinet/mime/EMimeHeader.h>

#include <norvikinet/mime/detail/TextPieces.h>
#include <norvikinet/streams/EInetOStream.h>

#include <stdexcept>

namespace norvik {

namespace {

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

EMimeHeader& EMimeHeader::Add(EMimeHeaderLine line)
{
    const int pos = m_lines.Add(line);
    m_index[line.Name()].push_back(pos);
    m_lastName = line.Name();
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& line)
{
    Chaine text = line;
    EMimeHeaderLine::CleanString(text);
    if (!text.IsEmpty()) Add(EMimeHeaderLine(text));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& name, const Chaine& value)
{
    Chaine n = name;
    EMimeHeaderLine::CleanString(n);
    if (!n.IsEmpty()) Add(EMimeHeaderLine(n, value));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const Chaine& name, const PTableau<Chaine>& values)
{
    Chaine n = name;
    EMimeHeaderLine::CleanString(n);
    if (!n.IsEmpty()) Add(EMimeHeaderLine(n, values));
    return *this;
}

EMimeHeader& EMimeHeader::Add(const PTableau<Chaine>& rawLines)
{
    const PTableau<Chaine> lines = rawLines;
    for (const Chaine& raw : lines) {
        if (raw.IsEmpty()) continue;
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

int EMimeHeader::FirstPos(const Chaine& name) const
{
    const auto it = m_index.find(name);
    return (it == m_index.end() || it->second.empty()) ? -1 : it->second.front();
}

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
    m_index.clear();
}

void EMimeHeader::Remove(const Chaine& name)
{
    Chaine n = name;
    EMimeHeaderLine::CleanString(n);
    if (m_index.find(n) == m_index.end()) return;
    std::vector<EMimeHeaderLine> kept;
    for (const EMimeHeaderLine& line : m_lines)
        if (!line.Name().EqualsNoCase(n.view())) kept.push_back(line);
    m_lines = PTableau<EMimeHeaderLine>(std::move(kept));
    RebuildIndex();
    if (m_lastName == n) m_lastName.Empty();
}

void EMimeHeader::RebuildIndex()
{
    m_index.clear();
    for (int i = 0; i < m_lines.GetSize(); ++i) m_index[m_lines[i].Name()].push_back(i);
}

bool EMimeHeader::Exist(const Chaine& name) const
{
    return FirstPos(name) >= 0;
}

unsigned int EMimeHeader::Count(const Chaine& name) const
{
    const auto it = m_index.find(name);
    return it == m_index.end() ? 0u : static_cast<unsigned int>(it->second.size());
}

const EMimeHeaderLine& EMimeHeader::Get(const Chaine& name, unsigned int n) const
{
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
    return true;
}

unsigned int EMimeHeader::GetContentLength(unsigned long flags) const
{
    unsigned int total = 0;
    for (const EMimeHeaderLine& line : m_lines) total += line.GetContentLength(flags);
    return total;
}

void EMimeHeader::SendTo(EInetOStream& out, unsigned long flags) const
{
    if ((flags & kHeader) == 0) return;
    EInetOStreamUseBuffer buffer(out);
    for (const EMimeHeaderLine& line : m_lines) {
        if ((flags & kNoContentLength) != 0 && line.Name().EqualsNoCase("Content-Length")) continue;
        line.SendTo(out, flags);
    }
}

}  // namespace norvik
