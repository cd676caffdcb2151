// The library's message table, in its French (1036) and Swiss German (2055) copies.
// The German copy lacks 28149, 28150 and 28161 and carries the French texts for 28147,
// 28148 and 28151 to 28160, as the shipped table does.
#include <norvikinet/resources/detail/StringTable.h>

namespace norvik::resources {

namespace {

// One entry a line, as the message table reads; the long texts stay unbroken.
// clang-format off
constexpr StringEntry kStrings[] = {
    {kLangFrench, 28130, u8"Erreur lors de l'accès au fichier : %s"},
    {kLangFrench, 28131, u8"Une erreur s'est produite lors de l'accès au fichier !"},
    {kLangFrench, 28132, u8"L'encodage UTF-8 n'est pas correct (séquence vide)"},
    {kLangFrench, 28133, u8"L'encodage UTF-8 n'est pas correct (séquence ne commençant pas par 01)"},
    {kLangFrench, 28134, u8"L'encodage UTF-8 n'est pas correct (séquence trop longue)"},
    {kLangFrench, 28135, u8"Encodage non implémenté"},
    {kLangFrench, 28136, u8"Erreur inconnnue lors de l'écriture des données !"},
    {kLangFrench, 28137, u8"Caractère non valide dans un texte encodé en Quoted Printable !"},
    {kLangFrench, 28138, u8"Caractère inconnu dans un texte encodé en Quoted Printable !"},
    {kLangFrench, 28139, u8"Impossible de déterminer le type d'encodage du document !"},
    {kLangFrench, 28140, u8"L'entête de la réponse HTTP n'est pas correct !"},
    {kLangFrench, 28141, u8"L'adresse du serveur n'a pas été trouvée !"},
    {kLangFrench, 28142, u8"Délai d'attente dépassé !"},
    {kLangFrench, 28143, u8"Erreur d'implémentation ! Trop de données envoyées !"},
    {kLangFrench, 28144, u8"Le protocole indiqué pour le proxy n'est pas supporté !"},
    {kLangFrench, 28145, u8"Le serveur HTTP a renvoyé une erreur %d !"},
    {kLangFrench, 28146, u8"Opération abandonnée par l'utilisateur !"},
    {kLangFrench, 28147, u8"Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives d'attaque."},
    {kLangFrench, 28148, u8"Accès depuis une machine distante"},
    {kLangFrench, 28149, u8"Requête trop grande"},
    {kLangFrench, 28150, u8"Le serveur HTTP a renvoyé une erreur: %s (%d)"},
    {kLangFrench, 28151, u8"Erreur de syntaxe dans la requête"},
    {kLangFrench, 28152, u8"Requête non valide"},
    {kLangFrench, 28153, u8"Référence (Referer) non valide"},
    {kLangFrench, 28154, u8"Données d'entête incohérentes"},
    {kLangFrench, 28155, u8"Type: "},
    {kLangFrench, 28156, u8"Adresse: "},
    {kLangFrench, 28157, u8"Client: "},
    {kLangFrench, 28158, u8"URI demandé: "},
    {kLangFrench, 28159, u8"Méthode: "},
    {kLangFrench, 28160, u8"Entête: "},
    {kLangFrench, 28161, u8"Le type de message '%s' renvoyé par le serveur n'est pas supporté !"},
    {kLangFrench, 64012, u8"Erreur Windows : %d"},
    {kLangSwissGerman, 28130, u8"Fehler beim Zugriff auf die Datei %s"},
    {kLangSwissGerman, 28131, u8"Beim Zugriff auf die Datei ist ein Fehler aufgetreten!"},
    {kLangSwissGerman, 28132, u8"Unkorrekte UTF-8-Codierung (Sequenz leer)"},
    {kLangSwissGerman, 28133, u8"Unkorrekte UTF-8-Codierung (die Sequenz  beginnt nicht mit '01')"},
    {kLangSwissGerman, 28134, u8"Unkorrekte UTF-8-Codierung (Sequenz zu lang)"},
    {kLangSwissGerman, 28135, u8"Nicht implementierte Codierung"},
    {kLangSwissGerman, 28136, u8"Unbekannter Fehler beim Schreiben der Daten!"},
    {kLangSwissGerman, 28137, u8"Ungültiges Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
    {kLangSwissGerman, 28138, u8"Unbekanntes Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
    {kLangSwissGerman, 28139, u8"Die Codierung des Dokuments kann nicht festgestellt werden!"},
    {kLangSwissGerman, 28140, u8"Die Kopfzeile der HTTP-Antwort ist unkorrekt!"},
    {kLangSwissGerman, 28141, u8"Server-Adresse wurde nicht gefunden!"},
    {kLangSwissGerman, 28142, u8"Wartezeit überschritten!"},
    {kLangSwissGerman, 28143, u8"Implementierungsfehler! Zuviele Daten gesandt!"},
    {kLangSwissGerman, 28144, u8"Das angegebene Proxyserverprotokoll wird nicht unterstützt!"},
    {kLangSwissGerman, 28145, u8"Der HTTP-Server hat einen %d-Fehler zurückgegeben!"},
    {kLangSwissGerman, 28146, u8"Vorgang vom Benutzer abgebrochen!"},
    {kLangSwissGerman, 28147, u8"Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives d'attaque."},
    {kLangSwissGerman, 28148, u8"Accès depuis une machine distante"},
    {kLangSwissGerman, 28151, u8"Erreur de syntaxe dans la requête"},
    {kLangSwissGerman, 28152, u8"Requête non valide"},
    {kLangSwissGerman, 28153, u8"Référence (Referer) non valide"},
    {kLangSwissGerman, 28154, u8"Données d'entête incohérentes"},
    {kLangSwissGerman, 28155, u8"Type: "},
    {kLangSwissGerman, 28156, u8"Adresse: "},
    {kLangSwissGerman, 28157, u8"Client: "},
    {kLangSwissGerman, 28158, u8"URI demandé: "},
    {kLangSwissGerman, 28159, u8"Méthode: "},
    {kLangSwissGerman, 28160, u8"Entête: "},
    {kLangSwissGerman, 64012, u8"Windows-Fehler : %d"},
};
// clang-format on

}  // namespace

std::span<const StringEntry> LibraryStrings() noexcept
{
    return kStrings;
}

}  // namespace norvik::resources
