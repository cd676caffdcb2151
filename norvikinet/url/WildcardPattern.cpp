// The wildcard patterns of proxy bypass lists.
#include <norvikinet/url/detail/WildcardPattern.h>

#include <optional>
#include <string>
#include <vector>

namespace norvik::url_detail {

namespace {

// Matches a host text against one bypass pattern in two stages. The pattern is first cut into
// tokens, then the matcher walks text and tokens side by side, asking a per-token test about one
// byte at a time and handling "*" itself. Comparison is by exact byte, so a pattern that ignores
// case must spell out both letters, as "[aA]".
struct PatternToken {
    enum Kind { Literal, Any, Digit, Star, Set } kind = Literal;
    unsigned char c = 0;
    bool negated = false;
    std::string set;  // pairs of bytes: each item as (low, high)
};

// Splits a pattern into tokens; nothing when a "[" has no closing "]" (such a pattern
// matches no host).
std::optional<std::vector<PatternToken>> Tokenize(std::string_view pattern)
{
    std::vector<PatternToken> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        PatternToken t;
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*') {
            // A run of "*" collapses into one token, since "**" matches just what "*" does.
            if (!tokens.empty() && tokens.back().kind == PatternToken::Star) continue;
            t.kind = PatternToken::Star;
        } else if (c == '?') {
            t.kind = PatternToken::Any;
        } else if (c == '#') {
            // A backquote makes the next character literal; as the pattern's last character it
            // fails this test and stands for itself.
            t.kind = PatternToken::Digit;
        } else if (c == '`' && i + 1 < pattern.size()) {
            t.c = static_cast<unsigned char>(pattern[++i]);
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '!') {
                t.negated = true;
                ++j;
            }
            // The first "]" closes the set, and a backquote has no special meaning inside. "[]"
            // thus matches no character and "[!]" matches any.
            const std::size_t close = pattern.find(']', j);
            if (close == std::string_view::npos) return std::nullopt;
            t.kind = PatternToken::Set;
            for (std::size_t k = j; k < close; ++k) {
                char low = pattern[k];
                char high = low;
                // "[a-c]" stores the pair (a, c); in "[a-]" the "-" has no upper end before the
                // "]", so both characters are stored singly.
                if (k + 2 < close && pattern[k + 1] == '-') {
                    high = pattern[k + 2];
                    k += 2;
                }
                t.set += low;
                t.set += high;
            }
            i = close;
        } else {
            t.c = c;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool TokenMatches(const PatternToken& t, unsigned char c)
{
    switch (t.kind) {
        case PatternToken::Any:
            return true;
        case PatternToken::Digit:
            return c >= '0' && c <= '9';
        case PatternToken::Set: {
            bool in = false;
            for (std::size_t k = 0; k + 1 < t.set.size() && !in; k += 2) {
                in = c >= static_cast<unsigned char>(t.set[k]) &&
                     c <= static_cast<unsigned char>(t.set[k + 1]);
            }
            // Negation flips the result here, after all pairs are tried.
            return in != t.negated;
        }
        case PatternToken::Literal:
            return c == t.c;
        case PatternToken::Star:
            break;
    }
    return false;
}

}  // namespace

// Every token but "*" takes exactly one character, so retrying from the last "*" is enough
// (linear in practice, never worse than text x pattern).
bool WildcardMatch(std::string_view text, std::string_view pattern)
{
    const auto tokens = Tokenize(pattern);
    if (!tokens) return false;
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starToken = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        const auto c = static_cast<unsigned char>(text[t]);
        if (p < tokens->size() && (*tokens)[p].kind == PatternToken::Star) {
            starToken = p++;
            starText = t;
        } else if (p < tokens->size() && TokenMatches((*tokens)[p], c)) {
            ++p;
            ++t;
        } else if (starToken != std::string_view::npos) {
            // The last "*" takes one more character and matching restarts after it. With "*bc" on
            // "abbc", the failure at the second "b" moves starText from 1 to 2, where "bc" then
            // fits.
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < tokens->size() && (*tokens)[p].kind == PatternToken::Star) ++p;
    // Leftover tokens mean the text ended too early: "a?" does not match "a".
    return p == tokens->size();
}

}  // namespace norvik::url_detail
