// EMimeHeader: an ordered list of header lines with a case-insensitive index by name, kept in
// step through every operation. Reads raw header text with continuation lines. A value,
// copied freely; one object, one thread at a time. Get/FromPos with a missing name or index
// throw std::out_of_range (a caller error). Writing throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Associative.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/mime/EMimePart.h>

#include <map>
#include <vector>

namespace norvik {

class NORVIKINET_API EMimeHeader : public EMimePart {
public:
    EMimeHeader() = default;
    /// Reads a block of header text: cut at every LF, CRs trimmed at both ends of each
    /// piece, then added as raw lines (continuations included); empty lines are skipped.
    explicit EMimeHeader(const Chaine& text);
    EMimeHeader(const EMimeHeader&) = default;
    EMimeHeader& operator=(const EMimeHeader&) = default;
    ~EMimeHeader() override;

    /// Appends a copy of `line` (even without value); its name becomes the last name. Taken
    /// by value, so that a line of this header itself can be added again.
    EMimeHeader& Add(EMimeHeaderLine line);
    EMimeHeader& operator+=(const EMimeHeaderLine& line) { return Add(line); }
    /// Cleans and parses a raw line; an empty one is ignored.
    EMimeHeader& Add(const Chaine& line);
    EMimeHeader& operator+=(const Chaine& line) { return Add(line); }
    /// Adds a line made of a name (cleaned; ignored when empty) and a value.
    EMimeHeader& Add(const Chaine& name, const Chaine& value);
    EMimeHeader& Add(const Chaine& name, const PTableau<Chaine>& values);
    /// Raw lines in order: a line starting with a space or tab continues the last line's
    /// name (its text is appended to the first line of that name).
    EMimeHeader& Add(const PTableau<Chaine>& rawLines);
    EMimeHeader& operator+=(const PTableau<Chaine>& rawLines) { return Add(rawLines); }
    EMimeHeader& Add(const PTableau<EMimeHeaderLine>& lines);
    EMimeHeader& operator+=(const PTableau<EMimeHeaderLine>& lines) { return Add(lines); }

    /// Appends to the first line named `name`, or adds a line.
    void AddValue(const Chaine& name, const Chaine& value);
    void AddValue(const Chaine& name, const PTableau<Chaine>& values);
    /// Replaces the value of the first line named `name` (others of that name stay), or
    /// adds a line.
    void SetValue(const Chaine& name, const Chaine& value);
    void SetValue(const Chaine& name, const PTableau<Chaine>& values);

    /// RemoveAll, then Add.
    EMimeHeader& Set(const Chaine& text);
    EMimeHeader& Set(const PTableau<Chaine>& rawLines);
    EMimeHeader& Set(const PTableau<EMimeHeaderLine>& lines);

    /// Removes every line; the last name stays.
    void RemoveAll() noexcept;
    /// Removes every line named `name` (cleaned); nothing when there is none.
    void Remove(const Chaine& name);

    bool Exist(const Chaine& name) const;
    /// The first line named `name` (without regard to case), or null.
    const EMimeHeaderLine* Find(std::string_view name) const;
    unsigned int Count(const Chaine& name) const;
    /// The n-th line named `name`, in order of position.
    const EMimeHeaderLine& Get(const Chaine& name, unsigned int n) const;
    const EMimeHeaderLine& operator[](const Chaine& name) const { return Get(name, 0); }
    const EMimeHeaderLine& operator[](const char* name) const { return Get(Chaine(name), 0); }
    const EMimeHeaderLine& FromPos(unsigned int i) const;
    const EMimeHeaderLine& operator[](unsigned int i) const { return FromPos(i); }

    const PTableau<EMimeHeaderLine>& Lines() const noexcept { return m_lines; }
    unsigned int Size() const noexcept { return static_cast<unsigned int>(m_lines.GetSize()); }
    /// 1 when there is no line, else 0.
    unsigned int IsEmpty() const noexcept { return m_lines.IsEmpty() ? 1u : 0u; }
    /// The name of the line added last (where continuations go).
    const Chaine& LastName() const noexcept { return m_lastName; }

    /// Each line's text followed by "\r\n"; no empty line at the end.
    Chaine AsChaine() const;

    bool HasHeader() const override;
    /// The sum of the lines' lengths, whatever the flags.
    unsigned int GetContentLength(unsigned long flags) const override;
    /// With bit kHeader, the lines in one buffered write (Content-Length lines left out with
    /// kNoContentLength); never the empty line that ends a header.
    void SendTo(EInetOStream& out, unsigned long flags) const override;

private:
    // Headers up to this many lines are searched line by line, which costs less than the
    // index (every HTTP message); longer ones keep the index.
    static constexpr int kIndexFrom = 24;
    // Room for the lines of a usual message, taken with the first line.
    static constexpr std::size_t kFirstCapacity = 10;
    bool Indexed() const noexcept { return m_lines.GetSize() > kIndexFrom; }
    // The position of the first line named `name`, -1 when none.
    int FirstPos(const Chaine& name) const;
    // The position of the n-th line named `name` (from 0), line by line; -1 when none.
    int NthPos(const Chaine& name, unsigned int n) const noexcept;
    // Applies `change` with `value` to the first line named `name`, or adds a line of `value`.
    template <class Value>
    void ChangeFirstOrAdd(const Chaine& name, const Value& value,
                          void (EMimeHeaderLine::*change)(const Value&));
    void RebuildIndex();

    PTableau<EMimeHeaderLine> m_lines;
    // The positions of the lines of each name, once the header is longer than kIndexFrom. A
    // tree, so that a header of many names is read in linear-log time (a sorted array would
    // move half of itself for each new name).
    std::map<Chaine, std::vector<int>, ChaineLessNoCase> m_index;
    Chaine m_lastName;
};

}  // namespace norvik
