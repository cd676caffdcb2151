// The library's message table, in its French (1036), Swiss German (2055) and English (1033)
// copies. The German copy lacks 28149, 28150 and 28161 (they fall back to French) and carries
// the French texts for 28147, 28148 and 28151 to 28160, as the shipped table does. The English
// copy is complete and keeps the French texts' printf placeholders, in the same order.
#include <norvikinet/resources/detail/StringTable.h>

#include <norvikinet/resources/MessageIds.h>

namespace norvik::resources {

namespace {

// One entry a line, as the message table reads; the long texts stay unbroken.
// clang-format off
constexpr StringEntry kStrings[] = {
    {kLangFrench, msg::kFileError, u8"Erreur lors de l'accès au fichier : %s"},
    {kLangFrench, msg::kFileErrorNoDescription, u8"Une erreur s'est produite lors de l'accès au fichier !"},
    {kLangFrench, msg::kUtf8EmptySequence, u8"L'encodage UTF-8 n'est pas correct (séquence vide)"},
    {kLangFrench, msg::kUtf8BadContinuation, u8"L'encodage UTF-8 n'est pas correct (séquence ne commençant pas par 01)"},
    {kLangFrench, msg::kUtf8Overlong, u8"L'encodage UTF-8 n'est pas correct (séquence trop longue)"},
    {kLangFrench, msg::kEncodingNotImplemented, u8"Encodage non implémenté"},
    {kLangFrench, msg::kWriteFailed, u8"Erreur inconnnue lors de l'écriture des données !"},
    {kLangFrench, msg::kQpInvalidCharacter, u8"Caractère non valide dans un texte encodé en Quoted Printable !"},
    {kLangFrench, msg::kQpUnknownCharacter, u8"Caractère inconnu dans un texte encodé en Quoted Printable !"},
    {kLangFrench, msg::kEncodingUndetermined, u8"Impossible de déterminer le type d'encodage du document !"},
    {kLangFrench, msg::kHttpBadStatusLine, u8"L'entête de la réponse HTTP n'est pas correct !"},
    {kLangFrench, msg::kServerNotFound, u8"L'adresse du serveur n'a pas été trouvée !"},
    {kLangFrench, msg::kTimeout, u8"Délai d'attente dépassé !"},
    {kLangFrench, msg::kTooMuchDataSent, u8"Erreur d'implémentation ! Trop de données envoyées !"},
    {kLangFrench, msg::kProxyProtocolUnsupported, u8"Le protocole indiqué pour le proxy n'est pas supporté !"},
    {kLangFrench, msg::kHttpStatusError, u8"Le serveur HTTP a renvoyé une erreur %d !"},
    {kLangFrench, msg::kCancelled, u8"Opération abandonnée par l'utilisateur !"},
    {kLangFrench, msg::kIntrusionDetected, u8"Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives d'attaque."},
    {kLangFrench, msg::kIntrusionRemoteAccess, u8"Accès depuis une machine distante"},
    {kLangFrench, msg::kIntrusionRequestTooLarge, u8"Requête trop grande"},
    {kLangFrench, msg::kHttpStatusErrorWithReason, u8"Le serveur HTTP a renvoyé une erreur: %s (%d)"},
    {kLangFrench, msg::kIntrusionSyntaxError, u8"Erreur de syntaxe dans la requête"},
    {kLangFrench, msg::kIntrusionInvalidRequest, u8"Requête non valide"},
    {kLangFrench, msg::kIntrusionInvalidReferer, u8"Référence (Referer) non valide"},
    {kLangFrench, msg::kIntrusionInconsistentHeader, u8"Données d'entête incohérentes"},
    {kLangFrench, msg::kIntrusionLabelType, u8"Type: "},
    {kLangFrench, msg::kIntrusionLabelAddress, u8"Adresse: "},
    {kLangFrench, msg::kIntrusionLabelClient, u8"Client: "},
    {kLangFrench, msg::kIntrusionLabelUri, u8"URI demandé: "},
    {kLangFrench, msg::kIntrusionLabelMethod, u8"Méthode: "},
    {kLangFrench, msg::kIntrusionLabelHeader, u8"Entête: "},
    {kLangFrench, msg::kUnsupportedContentType, u8"Le type de message '%s' renvoyé par le serveur n'est pas supporté !"},
    {kLangFrench, msg::kUnknownSystemError, u8"Erreur Windows : %d"},
    {kLangSwissGerman, msg::kFileError, u8"Fehler beim Zugriff auf die Datei %s"},
    {kLangSwissGerman, msg::kFileErrorNoDescription, u8"Beim Zugriff auf die Datei ist ein Fehler aufgetreten!"},
    {kLangSwissGerman, msg::kUtf8EmptySequence, u8"Unkorrekte UTF-8-Codierung (Sequenz leer)"},
    {kLangSwissGerman, msg::kUtf8BadContinuation, u8"Unkorrekte UTF-8-Codierung (die Sequenz  beginnt nicht mit '01')"},
    {kLangSwissGerman, msg::kUtf8Overlong, u8"Unkorrekte UTF-8-Codierung (Sequenz zu lang)"},
    {kLangSwissGerman, msg::kEncodingNotImplemented, u8"Nicht implementierte Codierung"},
    {kLangSwissGerman, msg::kWriteFailed, u8"Unbekannter Fehler beim Schreiben der Daten!"},
    {kLangSwissGerman, msg::kQpInvalidCharacter, u8"Ungültiges Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
    {kLangSwissGerman, msg::kQpUnknownCharacter, u8"Unbekanntes Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
    {kLangSwissGerman, msg::kEncodingUndetermined, u8"Die Codierung des Dokuments kann nicht festgestellt werden!"},
    {kLangSwissGerman, msg::kHttpBadStatusLine, u8"Die Kopfzeile der HTTP-Antwort ist unkorrekt!"},
    {kLangSwissGerman, msg::kServerNotFound, u8"Server-Adresse wurde nicht gefunden!"},
    {kLangSwissGerman, msg::kTimeout, u8"Wartezeit überschritten!"},
    {kLangSwissGerman, msg::kTooMuchDataSent, u8"Implementierungsfehler! Zuviele Daten gesandt!"},
    {kLangSwissGerman, msg::kProxyProtocolUnsupported, u8"Das angegebene Proxyserverprotokoll wird nicht unterstützt!"},
    {kLangSwissGerman, msg::kHttpStatusError, u8"Der HTTP-Server hat einen %d-Fehler zurückgegeben!"},
    {kLangSwissGerman, msg::kCancelled, u8"Vorgang vom Benutzer abgebrochen!"},
    {kLangSwissGerman, msg::kIntrusionDetected, u8"Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives d'attaque."},
    {kLangSwissGerman, msg::kIntrusionRemoteAccess, u8"Accès depuis une machine distante"},
    {kLangSwissGerman, msg::kIntrusionSyntaxError, u8"Erreur de syntaxe dans la requête"},
    {kLangSwissGerman, msg::kIntrusionInvalidRequest, u8"Requête non valide"},
    {kLangSwissGerman, msg::kIntrusionInvalidReferer, u8"Référence (Referer) non valide"},
    {kLangSwissGerman, msg::kIntrusionInconsistentHeader, u8"Données d'entête incohérentes"},
    {kLangSwissGerman, msg::kIntrusionLabelType, u8"Type: "},
    {kLangSwissGerman, msg::kIntrusionLabelAddress, u8"Adresse: "},
    {kLangSwissGerman, msg::kIntrusionLabelClient, u8"Client: "},
    {kLangSwissGerman, msg::kIntrusionLabelUri, u8"URI demandé: "},
    {kLangSwissGerman, msg::kIntrusionLabelMethod, u8"Méthode: "},
    {kLangSwissGerman, msg::kIntrusionLabelHeader, u8"Entête: "},
    {kLangSwissGerman, msg::kUnknownSystemError, u8"Windows-Fehler : %d"},
    {kLangEnglish, msg::kFileError, u8"Error accessing the file: %s"},
    {kLangEnglish, msg::kFileErrorNoDescription, u8"An error occurred while accessing the file."},
    {kLangEnglish, msg::kUtf8EmptySequence, u8"Invalid UTF-8 (a continuation byte where a character should start)"},
    {kLangEnglish, msg::kUtf8BadContinuation, u8"Invalid UTF-8 (a sequence cut short by a byte that does not continue it)"},
    {kLangEnglish, msg::kUtf8Overlong, u8"Invalid UTF-8 (an overlong sequence)"},
    {kLangEnglish, msg::kEncodingNotImplemented, u8"Encoding not implemented"},
    {kLangEnglish, msg::kWriteFailed, u8"Unknown error while writing the data."},
    {kLangEnglish, msg::kQpInvalidCharacter, u8"Invalid character in quoted-printable text."},
    {kLangEnglish, msg::kQpUnknownCharacter, u8"Malformed escape sequence in quoted-printable text."},
    {kLangEnglish, msg::kEncodingUndetermined, u8"Cannot determine the character encoding of the document."},
    {kLangEnglish, msg::kHttpBadStatusLine, u8"The header of the HTTP response is malformed."},
    {kLangEnglish, msg::kServerNotFound, u8"The server's address was not found."},
    {kLangEnglish, msg::kTimeout, u8"The operation timed out."},
    {kLangEnglish, msg::kTooMuchDataSent, u8"Implementation error: too much data sent."},
    {kLangEnglish, msg::kProxyProtocolUnsupported, u8"The protocol given for the proxy is not supported."},
    {kLangEnglish, msg::kHttpStatusError, u8"The HTTP server returned error %d."},
    {kLangEnglish, msg::kCancelled, u8"Operation cancelled by the user."},
    {kLangEnglish, msg::kIntrusionDetected, u8"An intrusion attempt was detected on the HTTP server. Check that your Internet security software is up to date and recognises new kinds of attack."},
    {kLangEnglish, msg::kIntrusionRemoteAccess, u8"Access from a remote machine"},
    {kLangEnglish, msg::kIntrusionRequestTooLarge, u8"Request too large"},
    {kLangEnglish, msg::kHttpStatusErrorWithReason, u8"The HTTP server returned an error: %s (%d)"},
    {kLangEnglish, msg::kIntrusionSyntaxError, u8"Syntax error in the request"},
    {kLangEnglish, msg::kIntrusionInvalidRequest, u8"Invalid request"},
    {kLangEnglish, msg::kIntrusionInvalidReferer, u8"Invalid reference (Referer)"},
    {kLangEnglish, msg::kIntrusionInconsistentHeader, u8"Inconsistent header data"},
    {kLangEnglish, msg::kIntrusionLabelType, u8"Type: "},
    {kLangEnglish, msg::kIntrusionLabelAddress, u8"Address: "},
    {kLangEnglish, msg::kIntrusionLabelClient, u8"Client: "},
    {kLangEnglish, msg::kIntrusionLabelUri, u8"Requested URI: "},
    {kLangEnglish, msg::kIntrusionLabelMethod, u8"Method: "},
    {kLangEnglish, msg::kIntrusionLabelHeader, u8"Header: "},
    {kLangEnglish, msg::kUnsupportedContentType, u8"The message type '%s' returned by the server is not supported."},
    {kLangEnglish, msg::kUnknownSystemError, u8"System error: %d"},
};
// clang-format on

}  // namespace

// Hands out a view over kStrings, which is constexpr with static storage: nothing is built on the
// first call, nothing can fail, and the view and the text pointers in it stay valid for the whole
// run, whichever thread asks. The entries stand in three blocks, French, Swiss German, then
// English, each in ascending order of id. The language ids therefore run 1036, 2055, 1033, so the
// table as a whole is sorted by neither language nor id, and a binary search over all of it would
// miss entries. An id alone is no key either: 28130 occurs three times, 28149 only twice.
std::span<const StringEntry> LibraryStrings() noexcept
{
    // The span takes its length from the array type, so an entry added to or dropped from the
    // table needs no count changed here. At present it covers 96 entries: 33 French, 30 Swiss
    // German and 33 English. A lookup has to expect a pair of language and id that is absent, as
    // 2055 with 28161 is. Whoever edits a text must keep its placeholders in kind and order across
    // the languages, because the arguments are the same for each copy: 28150 takes a string and
    // then a number, as in "%s (%d)".
    return kStrings;
}

}  // namespace norvik::resources
