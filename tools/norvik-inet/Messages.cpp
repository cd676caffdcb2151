// The tool's own texts in French and Swiss German, keyed by their English form. The library's
// messages come from its string table; these are only what the tool itself says.
#include "Command.h"

#include <norvikinet/foundation/ResourceStrings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace norvik::tool {
namespace {

// Looks up the tool's messages in a fixed table, with the English text itself as the key, and
// fills in their numbered placeholders. Tr asks ToolLanguage for the language on each call: a
// language set through ChooseLanguage wins, else the locale variables decide. ChooseLanguage also
// switches the library's messages, so both speak the same language after it. A text that the table
// lacks comes out in English, so changing an English text at a call means changing its key here as
// well.
struct Text {
    const char* english;
    const char* french;
    const char* german;
};

// UTF-8, as the terminal shows it; Swiss German writes "ss" for "ß".
constexpr Text kTexts[] = {
    // Usage errors.
    {"Try '{1} --help'.", "Essayez « {1} --help ».", "Versuchen Sie «{1} --help»."},
    {"{1} needs {2}", "{1} demande {2}", "{1} braucht {2}"},
    {"{1} is required", "{1} est obligatoire", "{1} ist erforderlich"},
    {"a value", "une valeur", "einen Wert"},
    {"a charset name", "un nom de jeu de caractères", "einen Zeichensatznamen"},
    {"a file name", "un nom de fichier", "einen Dateinamen"},
    {"NAME=...", "NOM=...", "NAME=..."},
    {"a language (en, fr or de)", "une langue (en, fr ou de)", "eine Sprache (en, fr oder de)"},
    {"unknown option '{1}'", "option inconnue « {1} »", "unbekannte Option «{1}»"},
    {"unknown command '{1}'", "commande inconnue « {1} »", "unbekannter Befehl «{1}»"},
    {"unknown operation '{1}'", "opération inconnue « {1} »", "unbekannte Operation «{1}»"},
    {"unexpected argument '{1}'", "argument inattendu « {1} »", "unerwartetes Argument «{1}»"},
    {"missing operation", "opération manquante", "Operation fehlt"},
    {"unknown language '{1}' (en, fr or de)", "langue inconnue « {1} » (en, fr ou de)",
     "unbekannte Sprache «{1}» (en, fr oder de)"},
    {"writing the output: {1}", "écriture de la sortie : {1}", "Schreiben der Ausgabe: {1}"},
    {"reading the input: {1}", "lecture de l'entrée : {1}", "Lesen der Eingabe: {1}"},
    // convert
    {"unknown charset '{1}' (supported: {2})",
     "jeu de caractères inconnu « {1} » (pris en charge : {2})",
     "unbekannter Zeichensatz «{1}» (unterstützt: {2})"},
    {"invalid {1} input at byte {2} of {3}", "entrée {1} invalide à l'octet {2} de {3}",
     "ungültige {1}-Eingabe bei Byte {2} von {3}"},
    {"incomplete character at the end of {1} (byte {2})",
     "caractère incomplet à la fin de {1} (octet {2})",
     "unvollständiges Zeichen am Ende von {1} (Byte {2})"},
    {"1 character has no byte in {1}: {2}, at byte {3} of {4} (--lossy replaces it)",
     "1 caractère n'a pas d'octet en {1} : {2}, à l'octet {3} de {4} (--lossy le remplace)",
     "1 Zeichen hat kein Byte in {1}: {2}, bei Byte {3} von {4} (--lossy ersetzt es)"},
    {"{1} characters have no byte in {2}; the first, {3}, at byte {4} of {5} (--lossy replaces "
     "them)",
     "{1} caractères n'ont pas d'octet en {2} ; le premier, {3}, à l'octet {4} de {5} (--lossy "
     "les remplace)",
     "{1} Zeichen haben kein Byte in {2}; das erste, {3}, bei Byte {4} von {5} (--lossy ersetzt "
     "sie)"},
    {"standard input", "l'entrée standard", "der Standardeingabe"},
    // encode, decode
    {"which encoding: base64, qp or uu", "quel encodage : base64, qp ou uu",
     "welche Kodierung: base64, qp oder uu"},
    {"unknown encoding '{1}' (base64, qp or uu)", "encodage inconnu « {1} » (base64, qp ou uu)",
     "unbekannte Kodierung «{1}» (base64, qp oder uu)"},
    {"the name must not contain a line break", "le nom ne doit pas contenir de saut de ligne",
     "der Name darf keinen Zeilenumbruch enthalten"},
    // form, mime, status
    {"expected NAME=... after {1}", "NOM=... attendu après {1}", "NAME=... erwartet nach {1}"},
    {"{1}: not a regular file ({2})", "{1} : pas un fichier ordinaire ({2})",
     "{1}: keine gewöhnliche Datei ({2})"},
    {"a FIFO", "une FIFO", "eine FIFO"},
    {"a socket", "un socket", "ein Socket"},
    {"a character device", "un périphérique caractère", "ein zeichenorientiertes Gerät"},
    {"a block device", "un périphérique bloc", "ein blockorientiertes Gerät"},
    {"not a file", "pas un fichier", "keine Datei"},
    {"expected a status line", "ligne d'état attendue", "Statuszeile erwartet"},
    // auth
    {"expected a package and a URL", "paquetage et URL attendus", "Paket und URL erwartet"},
    {"the package is negotiate or ntlm", "le paquetage est negotiate ou ntlm",
     "das Paket ist negotiate oder ntlm"},
    {"no first {1} token: {2} (NORVIKINET_DEBUG=1 tells why)",
     "pas de premier jeton {1} : {2} (NORVIKINET_DEBUG=1 dit pourquoi)",
     "kein erstes {1}-Token: {2} (NORVIKINET_DEBUG=1 sagt warum)"},
    {"GSSAPI is not available (libgssapi_krb5.so.2)",
     "GSSAPI n'est pas disponible (libgssapi_krb5.so.2)",
     "GSSAPI ist nicht verfügbar (libgssapi_krb5.so.2)"},
    {"no NTLM credentials (NTLM_USER_FILE or winbind) or no gss-ntlmssp",
     "pas d'identifiants NTLM (NTLM_USER_FILE ou winbind) ou pas de gss-ntlmssp",
     "keine NTLM-Anmeldedaten (NTLM_USER_FILE oder winbind) oder kein gss-ntlmssp"},
    {"no Kerberos ticket (kinit) and no NTLM credentials",
     "pas de ticket Kerberos (kinit) ni d'identifiants NTLM",
     "kein Kerberos-Ticket (kinit) und keine NTLM-Anmeldedaten"},
    {"the {1} challenge could not be answered (NORVIKINET_DEBUG=1 tells why)",
     "impossible de répondre au défi {1} (NORVIKINET_DEBUG=1 dit pourquoi)",
     "keine Antwort auf die {1}-Aufforderung möglich (NORVIKINET_DEBUG=1 sagt warum)"},
};

// kUnset means that ChooseLanguage has not accepted a name yet, which is different from a choice
// of English: the locale still counts.
enum class Lang { kUnset, kEnglish, kFrench, kGerman };

// One choice for the whole process, written by ChooseLanguage and read on every Tr call. It has no
// lock, so it should be set before other threads ask for texts.
Lang g_chosen = Lang::kUnset;

// English in the library's string table (the Windows language id of US English).
constexpr LanguageId kLangEnglishUS = 1033;

// The language of the tool's texts: --lang, else the locale as the library reads it; a
// locale that is neither French nor German is English.
Lang ToolLanguage()
{
    // An explicit choice ends the search here, whatever the environment says.
    if (g_chosen != Lang::kUnset) return g_chosen;
    // The order is that of POSIX: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        // An empty variable counts as unset and the next one is tried.
        if (value == nullptr || *value == '\0') continue;
        // Only the first two letters are compared, so territory and charset play no part:
        // "fr_CH.UTF-8" is French, and "de_DE" gets the Swiss German texts too.
        if (std::strncmp(value, "fr", 2) == 0) return Lang::kFrench;
        if (std::strncmp(value, "de", 2) == 0) return Lang::kGerman;
        // The first variable with a value decides, even when its language has no texts here. With
        // LC_ALL=C and LANG=fr_FR the result is English; LANG is not reached.
        return Lang::kEnglish;
    }
    return Lang::kEnglish;
}

}  // namespace

// Accepts exactly "en", "fr" and "de", in lower case. Each branch sets the tool's language and the
// library's together; setting one alone would mix languages in the output.
bool ChooseLanguage(std::string_view name)
{
    if (name == "en") {
        g_chosen = Lang::kEnglish;
        SetInterfaceLanguage(kLangEnglishUS);
    } else if (name == "fr") {
        g_chosen = Lang::kFrench;
        SetInterfaceLanguage(kLangFrench);
    } else if (name == "de") {
        g_chosen = Lang::kGerman;
        SetInterfaceLanguage(kLangSwissGerman);
    } else {
        // An unknown name changes nothing, so an earlier choice stays in force and the caller
        // decides how to report it.
        return false;
    }
    return true;
}

// Finds the translation first and fills in the arguments afterwards. As the placeholders carry
// numbers, a translation may use them in another order than the English text does. The result is a
// new string, so the arguments need to live only for the call.
std::string Tr(const char* english, std::initializer_list<std::string_view> args)
{
    const char* text = english;
    const Lang lang = ToolLanguage();
    if (lang != Lang::kEnglish) {
        for (const Text& t : kTexts) {
            // Compares the characters, not the pointers: the key must match to the last space and
            // full stop. A near miss raises no error, the text just stays English.
            if (std::strcmp(t.english, english) == 0) {
                text = lang == Lang::kFrench ? t.french : t.german;
                break;
            }
        }
    }
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // "{1}" gives index 0 and "{9}" gives 8. For other characters the value means nothing, and
        // the digit test below keeps it from being used. At the last character p[1] is the
        // terminating zero, which may be read; p[2] is read only after p[1] proved to be a digit.
        const auto index = static_cast<std::size_t>(p[1] - '1');
        // A placeholder without a matching argument is copied as it stands: "{2}" with one
        // argument stays "{2}" in the output.
        if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}' && index < args.size()) {
            // The argument goes straight to the output and is not scanned again, so a file name
            // that contains "{1}" appears unchanged.
            out += *(args.begin() + index);
            // Skips the digit and the closing brace; the loop's own step moves past the opening
            // one.
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace norvik::tool
