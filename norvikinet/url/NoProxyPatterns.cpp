// The no_proxy compiler: curl's meaning of each entry, as bypass patterns.
#include <norvikinet/url/detail/NoProxyPatterns.h>

#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/platform/NetAddress.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norvik::url_detail {

namespace {

// A literal host as a pattern that matches it whatever the case: letters become "[xX]",
// wildcard characters are quoted.
Chaine LiteralNoCase(std::string_view text)
{
    Chaine out;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const char lower = static_cast<char>(c | 0x20);
            const char upper = static_cast<char>(lower - 0x20);
            const char set[4] = {'[', lower, upper, ']'};
            out.Append(set, 4);
        } else {
            if (c == '*' || c == '?' || c == '#' || c == '[' || c == ']' || c == '`') out += '`';
            out += c;
        }
    }
    return out;
}

bool IsIPv4(std::string_view text)
{
    platform::IPv4Address address;
    return platform::ParseIPv4(text, address);
}

// One digit position that takes the digits lo..hi.
std::string DigitSet(int lo, int hi)
{
    if (lo == hi) return std::string(1, static_cast<char>('0' + lo));
    if (lo == 0 && hi == 9) return "#";
    return std::string{'[', static_cast<char>('0' + lo), '-', static_cast<char>('0' + hi), ']'};
}

// Patterns for the numbers lo..hi that are all written with `width` digits (`prefix` before
// them), as digit sets: 16..31 gives "1[6-9]", "2#" and "3[0-1]".
void SameWidthRange(const std::string& prefix, int lo, int hi, int width,
                    std::vector<std::string>& out)
{
    if (width == 1) {
        out.push_back(prefix + DigitSet(lo, hi));
        return;
    }
    int unit = 1;
    for (int i = 1; i < width; ++i) unit *= 10;
    int first = lo / unit;
    int last = hi / unit;
    if (first == last) {
        SameWidthRange(prefix + DigitSet(first, first), lo % unit, hi % unit, width - 1, out);
        return;
    }
    if (lo % unit != 0) {
        SameWidthRange(prefix + DigitSet(first, first), lo % unit, unit - 1, width - 1, out);
        ++first;
    }
    const bool partialLast = hi % unit != unit - 1;
    if (partialLast) --last;
    if (first <= last) out.push_back(prefix + DigitSet(first, last) + std::string(width - 1, '#'));
    if (partialLast)
        SameWidthRange(prefix + DigitSet(last + 1, last + 1), 0, hi % unit, width - 1, out);
}

// Patterns for the octet values lo..hi as an address writes them (no leading zeros).
std::vector<std::string> OctetRange(int lo, int hi)
{
    std::vector<std::string> out;
    const int widthStart[] = {0, 10, 100, 1000};
    for (int width = 1; width <= 3; ++width) {
        const int a = std::max(lo, widthStart[width - 1]);
        const int b = std::min(hi, widthStart[width] - 1);
        if (a <= b) SameWidthRange("", a, b, width, out);
    }
    return out;
}

// The patterns of a network «address/bits»: what curl's prefix comparison admits. Nothing
// when the address or the bit count is unusable.
void AddNetworkPatterns(const std::string& network, std::string_view bitsText,
                        PTableau<Chaine>& patterns)
{
    platform::IPv4Address address;
    if (!platform::ParseIPv4(network, address)) return;
    // The bit count is read as atoi reads it: no digits count as 0, a negative or a count
    // above 32 matches nothing.
    const detail::Decimal count = detail::ReadDecimal(bitsText, 32, detail::kSign);
    if (count.overflow || (count.negative && count.magnitude != 0)) return;
    const int bits = static_cast<int>(count.magnitude);
    if (bits == 0 || bits == 32) {  // curl compares the whole address for both
        patterns.Add(Chaine(network));
        return;
    }
    const unsigned char* octets = address.octets;
    std::vector<std::string> heads = {std::string()};
    const int whole = bits / 8;
    for (int k = 0; k < whole; ++k) heads[0] += std::to_string(octets[k]) + ".";
    int next = whole;
    if (bits % 8 != 0) {
        const int free = 8 - bits % 8;
        const int lo = (octets[whole] >> free) << free;
        std::vector<std::string> longer;
        for (const std::string& octet : OctetRange(lo, lo + (1 << free) - 1))
            longer.push_back(heads[0] + octet + (whole < 3 ? "." : ""));
        heads = std::move(longer);
        ++next;
    }
    // Every octet after the prefix takes any one to three digits.
    for (int k = next; k < 4; ++k) {
        std::vector<std::string> longer;
        for (const std::string& head : heads)
            for (const char* octet : {"#", "##", "###"})
                longer.push_back(head + octet + (k < 3 ? "." : ""));
        heads = std::move(longer);
    }
    for (const std::string& head : heads) patterns.Add(Chaine(head));
}

// The bypass patterns of one no_proxy entry, with the meaning curl gives the entry.
void AddNoProxyEntry(std::string_view entry, PTableau<Chaine>& patterns)
{
    const std::size_t slash = entry.find('/');
    if (slash != std::string_view::npos) {
        AddNetworkPatterns(std::string(entry.substr(0, slash)), entry.substr(slash + 1), patterns);
        return;
    }
    if (entry.front() == '[' && entry.back() == ']' && entry.size() > 2)
        entry = entry.substr(1, entry.size() - 2);
    if (entry.find(':') != std::string_view::npos) {
        patterns.Add(LiteralNoCase(entry));  // IPv6: the address itself
        return;
    }
    if (IsIPv4(entry)) {
        patterns.Add(Chaine(entry));
        return;
    }
    // A name: curl ignores one trailing and one leading dot of the entry, and one trailing
    // dot of the host ("www.example.com." is www.example.com).
    if (entry.back() == '.') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    // Digits and dots that are no address never match an address, and no host name is made
    // of them alone.
    if (entry.find_first_not_of("0123456789.") == std::string_view::npos) return;
    const Chaine literal = LiteralNoCase(entry);
    for (const Chaine& name : {literal, "*." + literal}) {
        patterns.Add(name);
        patterns.Add(name + ".");
    }
}

}  // namespace

PTableau<Chaine> NoProxyPatterns(std::string_view value)
{
    PTableau<Chaine> patterns;
    if (value == "*") {
        patterns.Add("*");
        return patterns;
    }
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ',')) ++i;
        std::size_t end = i;
        while (end < value.size() && value[end] != ' ' && value[end] != '\t' && value[end] != ',')
            ++end;
        const std::string_view entry = value.substr(i, end - i);
        i = end;
        if (!entry.empty()) AddNoProxyEntry(entry, patterns);
    }
    return patterns;
}

}  // namespace norvik::url_detail
