// EMimeHeaderLine: one line of a MIME or HTTP header, a name and an ordered list of values
// (the main value, then the parameters as written). Parsing normalises white space and never
// fails: malformed text is normalised. A value, copied freely; one object, one thread at a
// time. Writing it throws only what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/PTableau.h>

namespace norvik {

class EInetOStream;

class NORVIKINET_API EMimeHeaderLine {
public:
    /// Parses a raw line «Name: value; param=value»; a line without ':' is all name.
    explicit EMimeHeaderLine(const Chaine& line = Chaine());
    /// The name cleaned, the value split into elements as by Add(Chaine).
    EMimeHeaderLine(const Chaine& name, const Chaine& value);
    /// The name cleaned, each element cleaned and kept unless empty (not split further).
    EMimeHeaderLine(const Chaine& name, const PTableau<Chaine>& values);
    EMimeHeaderLine(const EMimeHeaderLine&) = default;
    EMimeHeaderLine(EMimeHeaderLine&&) noexcept = default;
    EMimeHeaderLine& operator=(const EMimeHeaderLine&) = default;
    EMimeHeaderLine& operator=(EMimeHeaderLine&&) noexcept = default;
    virtual ~EMimeHeaderLine();

    /// Writes «Name: value» and the line end "\r\n"; `flags` are not used by one line.
    virtual void SendTo(EInetOStream& out, unsigned long flags) const;
    /// The number of bytes SendTo writes: AsChaine() plus 2.
    virtual unsigned int GetContentLength(unsigned long flags) const;

    /// The header name, as given and cleaned.
    const Chaine& Name() const noexcept { return m_name; }
    /// The elements: the main value first, then the parameters, each one cleaned text.
    PTableau<Chaine>& Values() noexcept { return m_values; }
    const PTableau<Chaine>& Values() const noexcept { return m_values; }
    /// The elements joined with "; "; empty when there are none.
    Chaine Value() const;
    /// «Name: value», without line end («Name: » for a line without values).
    Chaine AsChaine() const;
    /// Appends AsChaine()'s text to `out`, without making it first.
    void AppendText(Chaine& out) const;
    /// The length of AsChaine()'s text.
    int TextLength() const noexcept;

    /// Splits `text` at the semicolons outside double quotes and appends the non-empty,
    /// cleaned pieces.
    void Add(const Chaine& text);
    EMimeHeaderLine& operator+=(const Chaine& text)
    {
        Add(text);
        return *this;
    }
    /// Appends each element cleaned, unless it is empty after cleaning.
    void Add(const PTableau<Chaine>& elements);
    EMimeHeaderLine& operator+=(const PTableau<Chaine>& elements)
    {
        Add(elements);
        return *this;
    }
    /// Replaces the elements with those of `text` (split as by Add).
    void Set(const Chaine& text);
    EMimeHeaderLine& operator=(const Chaine& text)
    {
        Set(text);
        return *this;
    }
    EMimeHeaderLine& operator=(const char* text)
    {
        Set(Chaine(text));
        return *this;
    }
    /// Replaces the elements with `elements` (cleaned, empty ones dropped).
    void Set(const PTableau<Chaine>& elements);
    EMimeHeaderLine& operator=(const PTableau<Chaine>& elements)
    {
        Set(elements);
        return *this;
    }
    /// Removes every element; the name stays.
    void RemoveAll() noexcept { m_values.RemoveAll(); }

    /// True when one element, as its whole stored text, equals `v`.
    bool HasValue(const Chaine& v, bool caseSensitive) const;
    /// Names equal without regard to case; values are not compared.
    bool operator==(const EMimeHeaderLine& other) const noexcept;
    /// Names ordered without regard to case.
    bool operator<(const EMimeHeaderLine& other) const noexcept;

    /// Normalises white space in place: ends trimmed, tabs, CR LF pairs and lone CR or LF
    /// become spaces, repeated until nothing changes. Inner runs of spaces stay.
    static void CleanString(Chaine& text);
    /// True when CleanString leaves `text` as it is and it is not empty.
    static bool IsClean(std::string_view text) noexcept;

protected:
    void Build(const Chaine& line);
    void Build(const Chaine& name, const Chaine& value);
    void Build(const Chaine& name, const PTableau<Chaine>& values);

    // Shared work of the typed lines.
    /// Whether an element named `name` (text before its first '=', no case) exists; its
    /// value (after the '=', cleaned, outer double quotes stripped) goes to `value`.
    bool FindParameter(const Chaine& name, Chaine* value) const;
    /// The authentication scheme: Value() trimmed of spaces, up to its first space.
    Chaine AuthMethod() const;
    /// The text after the scheme, trimmed of spaces.
    Chaine AuthChallenge() const;
    /// The realm of an authentication challenge; empty when there is none.
    Chaine AuthRealm() const;
    /// Whether the scheme is "NTLM" or "Negotiate", without regard to case.
    bool AuthIsNTLM() const;
    void SetSoftwareValue(const Chaine& name, const Chaine& version);
    void AddSoftwareValue(const Chaine& name, const Chaine& version);

private:
    static bool HasControls(std::string_view text) noexcept;
    // `text` cleaned as by CleanString.
    static Chaine Cleaned(std::string_view text);
    // Add(Chaine) of the text `v`; `whole`, when given, holds the same text (shared when
    // it is one clean piece).
    void AddPieces(std::string_view v, const Chaine* whole);
    int ValueLength() const noexcept;

    Chaine m_name;
    PTableau<Chaine> m_values;
};

}  // namespace norvik
