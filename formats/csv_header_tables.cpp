// SPDX-License-Identifier: MIT
#include "formats/csv_header_tables.h"

#include <array>
#include <iterator>
#include <map>
#include <vector>

#include "contact/contact_table.h"
#include "formats/csv_header.h"
#include "formats/text_util.h"

namespace varnolet::tools::csv {
namespace {

constexpr TableTarget column(std::size_t index, std::string_view label) {
    return {Kind::kColumn, index, 0, {}, label};
}
constexpr TableTarget email() { return column(kEmail, "E-mail"); }
constexpr TableTarget mobile() { return column(kMobile, "Mobile"); }
constexpr TableTarget phone() { return column(kPhone, "Phone"); }
constexpr TableTarget homePhone() { return column(kPhone, "Home phone"); }
constexpr TableTarget workPhone() { return column(kPhone, "Work phone"); }
constexpr TableTarget birthday() { return column(kBirthday, "Birthday"); }
constexpr TableTarget notes() { return column(kNotes, "Note"); }
constexpr TableTarget displayName() { return column(kName, "Other name"); }
constexpr TableTarget name(int part) { return {Kind::kNamePart, 0, part, {}, {}}; }
constexpr TableTarget home(int part) { return {Kind::kAddressPart, 0, part, "home", {}}; }
constexpr TableTarget work(int part) { return {Kind::kAddressPart, 0, part, "business", {}}; }
constexpr TableTarget other(int part) { return {Kind::kAddressPart, 0, part, "other", {}}; }
constexpr TableTarget label(std::string_view text) { return {Kind::kLabel, 0, 0, {}, text}; }
constexpr TableTarget company() { return {Kind::kOrganisation, 0, 0, "organization", {}}; }
constexpr TableTarget department() { return {Kind::kOrganisation, 0, 1, "organization", {}}; }
constexpr TableTarget birth(int part) { return {Kind::kBirthPart, 0, part, {}, {}}; }
constexpr TableTarget filledIn(std::string_view values) {
    return {Kind::kFilledIn, 0, 0, {}, values};
}
constexpr TableTarget initials() { return {Kind::kInitials, 0, 0, {}, {}}; }
constexpr TableTarget emailShown() { return {Kind::kEmailShown, 0, 0, {}, {}}; }
constexpr TableTarget date() { return {Kind::kDate, 0, 0, {}, {}}; }

constexpr int kYear = 0;
constexpr int kMonth = 1;
constexpr int kDay = 2;

// ---------------------------------------------------------------------------------------
// Outlook ("Export to a file", comma separated values), in the order it writes its headers

constexpr HeaderEntry kOutlookEnglish[] = {
    {"Title", name(kPrefix)},
    {"First Name", name(kGiven)},
    {"Middle Name", name(kMiddle)},
    {"Last Name", name(kFamily)},
    {"Suffix", name(kSuffix)},
    {"Nickname", label("Nickname")},
    {"Company", company()},
    {"Department", department()},
    {"Job Title", label("Title")},
    {"Business Street", work(kStreet)},
    {"Business Street 2", work(kStreet2)},
    {"Business Street 3", work(kStreet3)},
    {"Business City", work(kCity)},
    {"Business State", work(kRegion)},
    {"Business Postal Code", work(kPostalCode)},
    {"Business Country/Region", work(kCountry)},
    {"Business Country", work(kCountry)},
    {"Home Street", home(kStreet)},
    {"Home Street 2", home(kStreet2)},
    {"Home Street 3", home(kStreet3)},
    {"Home City", home(kCity)},
    {"Home State", home(kRegion)},
    {"Home Postal Code", home(kPostalCode)},
    {"Home Country/Region", home(kCountry)},
    {"Home Country", home(kCountry)},
    {"Other Street", other(kStreet)},
    {"Other Street 2", other(kStreet2)},
    {"Other Street 3", other(kStreet3)},
    {"Other City", other(kCity)},
    {"Other State", other(kRegion)},
    {"Other Postal Code", other(kPostalCode)},
    {"Other Country/Region", other(kCountry)},
    {"Other Country", other(kCountry)},
    {"Business Address PO Box", work(kPoBox)},
    {"Home Address PO Box", home(kPoBox)},
    {"Other Address PO Box", other(kPoBox)},
    {"Assistant's Phone", phone()},
    {"Business Fax", label("Work fax")},
    {"Business Phone", workPhone()},
    {"Business Phone 2", workPhone()},
    {"Callback", phone()},
    {"Car Phone", phone()},
    {"Company Main Phone", workPhone()},
    {"Home Fax", label("Home fax")},
    {"Home Phone", homePhone()},
    {"Home Phone 2", homePhone()},
    {"ISDN", phone()},
    {"Mobile Phone", mobile()},
    {"Other Fax", label("Fax")},
    {"Other Phone", phone()},
    {"Pager", label("Pager")},
    {"Primary Phone", phone()},
    {"Radio Phone", phone()},
    {"TTY/TDD Phone", phone()},
    {"E-mail Address", email()},
    {"E-mail Type", filledIn("SMTP|EX")},
    {"E-mail Display Name", emailShown()},
    {"E-mail 2 Address", email()},
    {"E-mail 2 Type", filledIn("SMTP|EX")},
    {"E-mail 2 Display Name", emailShown()},
    {"E-mail 3 Address", email()},
    {"E-mail 3 Type", filledIn("SMTP|EX")},
    {"E-mail 3 Display Name", emailShown()},
    {"Anniversary", date()},
    {"Birthday", birthday()},
    {"Categories", label("Categories")},
    {"Gender", filledIn("Unspecified")},
    {"Initials", initials()},
    {"Notes", notes()},
    {"Priority", filledIn("Normal")},
    {"Private", filledIn("False")},
    {"Sensitivity", filledIn("Normal")},
    {"Web Page", label("Web page")},
    {"Personal Web Page", label("Web page")},
};

constexpr HeaderEntry kOutlookGerman[] = {
    {"Anrede", name(kPrefix)},
    {"Vorname", name(kGiven)},
    {"Weitere Vornamen", name(kMiddle)},
    {"Nachname", name(kFamily)},
    {"Suffix", name(kSuffix)},
    {"Firma", company()},
    {"Abteilung", department()},
    {"Position", label("Title")},
    {"Straße geschäftlich", work(kStreet)},
    {"Straße geschäftlich 2", work(kStreet2)},
    {"Straße geschäftlich 3", work(kStreet3)},
    {"Ort geschäftlich", work(kCity)},
    {"Region geschäftlich", work(kRegion)},
    {"Postleitzahl geschäftlich", work(kPostalCode)},
    {"Land/Region geschäftlich", work(kCountry)},
    {"Land geschäftlich", work(kCountry)},
    {"Straße privat", home(kStreet)},
    {"Straße privat 2", home(kStreet2)},
    {"Straße privat 3", home(kStreet3)},
    {"Ort privat", home(kCity)},
    {"Bundesland/Kanton privat", home(kRegion)},
    {"Region privat", home(kRegion)},
    {"Postleitzahl privat", home(kPostalCode)},
    {"Land/Region privat", home(kCountry)},
    {"Land privat", home(kCountry)},
    {"Weitere Straße", other(kStreet)},
    {"Weitere Straße 2", other(kStreet2)},
    {"Weitere Straße 3", other(kStreet3)},
    {"Weiterer Ort", other(kCity)},
    {"Weiteres/r Bundesland/Kanton", other(kRegion)},
    {"Weitere Region", other(kRegion)},
    {"Weitere Postleitzahl", other(kPostalCode)},
    {"Weiteres/e Land/Region", other(kCountry)},
    {"Weiteres Land", other(kCountry)},
    {"Postfach geschäftlich", work(kPoBox)},
    {"Postfach privat", home(kPoBox)},
    {"Weiteres Postfach", other(kPoBox)},
    {"Telefon Assistent", phone()},
    {"Fax geschäftlich", label("Work fax")},
    {"Telefon geschäftlich", workPhone()},
    {"Telefon geschäftlich 2", workPhone()},
    {"Rückmeldung", phone()},
    {"Autotelefon", phone()},
    {"Telefon Firma", workPhone()},
    {"Fax privat", label("Home fax")},
    {"Telefon (privat)", homePhone()},
    {"Telefon (privat 2)", homePhone()},
    {"Telefon privat", homePhone()},
    {"Telefon privat 2", homePhone()},
    {"ISDN", phone()},
    {"Mobiltelefon", mobile()},
    {"Weiteres Fax", label("Fax")},
    {"Weiteres Telefon", phone()},
    {"Pager", label("Pager")},
    {"Haupttelefon", phone()},
    {"Mobiltelefon 2", mobile()},
    {"Telefon für Hörbehinderte", phone()},
    {"E-Mail-Adresse", email()},
    {"E-Mail-Typ", filledIn("SMTP|EX")},
    {"E-Mail: Angezeigter Name", emailShown()},
    {"E-Mail 2: Adresse", email()},
    {"E-Mail 2: Typ", filledIn("SMTP|EX")},
    {"E-Mail 2: Angezeigter Name", emailShown()},
    {"E-Mail 3: Adresse", email()},
    {"E-Mail 3: Typ", filledIn("SMTP|EX")},
    {"E-Mail 3: Angezeigter Name", emailShown()},
    {"Geburtstag", birthday()},
    {"Geschlecht", filledIn("Nicht angegeben|Unbekannt")},
    {"Initialen", initials()},
    {"Jahrestag", date()},
    {"Kategorien", label("Categories")},
    {"Notizen", notes()},
    {"Priorität", filledIn("Normal")},
    {"Privat", filledIn("Aus|Falsch")},
    {"Vertraulichkeit", filledIn("Normal")},
    {"Webseite", label("Web page")},
};

// French Outlook writes "Titre" twice: the title before the name, then the job title.
constexpr HeaderEntry kOutlookFrench[] = {
    {"Titre", name(kPrefix)},
    {"Prénom", name(kGiven)},
    {"Deuxième prénom", name(kMiddle)},
    {"Nom", name(kFamily)},
    {"Suffixe", name(kSuffix)},
    {"Société", company()},
    {"Service", department()},
    {"Titre", label("Title")},
    {"Rue (bureau)", work(kStreet)},
    {"Rue (bureau) 2", work(kStreet2)},
    {"Rue (bureau) 3", work(kStreet3)},
    {"Ville (bureau)", work(kCity)},
    {"Dép/Région (bureau)", work(kRegion)},
    {"Code postal (bureau)", work(kPostalCode)},
    {"Pays/Région (bureau)", work(kCountry)},
    {"Pays (bureau)", work(kCountry)},
    {"Rue (domicile)", home(kStreet)},
    {"Rue (domicile) 2", home(kStreet2)},
    {"Rue (domicile) 3", home(kStreet3)},
    {"Ville (domicile)", home(kCity)},
    {"Dép/Région (domicile)", home(kRegion)},
    {"Code postal (domicile)", home(kPostalCode)},
    {"Pays/Région (domicile)", home(kCountry)},
    {"Pays (domicile)", home(kCountry)},
    {"Rue (autre)", other(kStreet)},
    {"Rue (autre) 2", other(kStreet2)},
    {"Rue (autre) 3", other(kStreet3)},
    {"Ville (autre)", other(kCity)},
    {"Dép/Région (autre)", other(kRegion)},
    {"Code postal (autre)", other(kPostalCode)},
    {"Pays/Région (autre)", other(kCountry)},
    {"Pays (autre)", other(kCountry)},
    {"B.P. professionnelle", work(kPoBox)},
    {"Boîte postale du domicile", home(kPoBox)},
    {"Autre boîte postale", other(kPoBox)},
    {"Téléphone de l'assistant(e)", phone()},
    {"Téléphone de l’assistant(e)", phone()},
    {"Télécopie (bureau)", label("Work fax")},
    {"Téléphone (bureau)", workPhone()},
    {"Téléphone 2 (bureau)", workPhone()},
    {"Rappel", phone()},
    {"Téléphone (voiture)", phone()},
    {"Téléphone société", workPhone()},
    {"Télécopie (domicile)", label("Home fax")},
    {"Téléphone (domicile)", homePhone()},
    {"Téléphone 2 (domicile)", homePhone()},
    {"RNIS", phone()},
    {"Tél. mobile", mobile()},
    {"Télécopie (autre)", label("Fax")},
    {"Téléphone (autre)", phone()},
    {"Récepteur de radiomessagerie", label("Pager")},
    {"Téléphone principal", phone()},
    {"Radio téléphone", phone()},
    {"Téléphone TDD/TTY", phone()},
    {"Adresse de messagerie", email()},
    {"Type de messagerie", filledIn("SMTP|EX")},
    {"Nom complet de l'adresse de messagerie", emailShown()},
    {"Nom complet de l’adresse de messagerie", emailShown()},
    {"Adresse de messagerie 2", email()},
    {"Type de messagerie 2", filledIn("SMTP|EX")},
    {"Nom complet de l'adresse de messagerie 2", emailShown()},
    {"Nom complet de l’adresse de messagerie 2", emailShown()},
    {"Adresse de messagerie 3", email()},
    {"Type de messagerie 3", filledIn("SMTP|EX")},
    {"Nom complet de l'adresse de messagerie 3", emailShown()},
    {"Nom complet de l’adresse de messagerie 3", emailShown()},
    {"Anniversaire", birthday()},
    {"Anniversaire de mariage ou fête", date()},
    {"Catégories", label("Categories")},
    {"Critère de diffusion", filledIn("Normal")},
    {"Initiales", initials()},
    {"Notes", notes()},
    {"Page Web", label("Web page")},
    {"Priorité", filledIn("Normale")},
    {"Privé", filledIn("Faux")},
    {"Sexe", filledIn("Non spécifié")},
};

constexpr HeaderEntry kOutlookSpanish[] = {
    {"Tratamiento", name(kPrefix)},
    {"Nombre", name(kGiven)},
    {"Segundo nombre", name(kMiddle)},
    {"Apellidos", name(kFamily)},
    {"Sufijo", name(kSuffix)},
    {"Organización", company()},
    {"Departamento", department()},
    {"Puesto", label("Title")},
    {"Calle del trabajo", work(kStreet)},
    {"Calle del trabajo 2", work(kStreet2)},
    {"Calle del trabajo 3", work(kStreet3)},
    {"Ciudad de trabajo", work(kCity)},
    {"Provincia o estado de trabajo", work(kRegion)},
    {"Código postal del trabajo", work(kPostalCode)},
    {"País o región del trabajo", work(kCountry)},
    {"Calle del domicilio", home(kStreet)},
    {"Calle del domicilio 2", home(kStreet2)},
    {"Calle del domicilio 3", home(kStreet3)},
    {"Ciudad de residencia", home(kCity)},
    {"Provincia o estado de residencia", home(kRegion)},
    {"Código postal de residencia", home(kPostalCode)},
    {"País o región de residencia", home(kCountry)},
    {"Otra calle", other(kStreet)},
    {"Otra calle 2", other(kStreet2)},
    {"Otra calle 3", other(kStreet3)},
    {"Otra ciudad", other(kCity)},
    {"Otra provincia o estado", other(kRegion)},
    {"Otro código postal", other(kPostalCode)},
    {"Otro país o región", other(kCountry)},
    {"Apartado postal del trabajo", work(kPoBox)},
    {"Apartado postal del domicilio", home(kPoBox)},
    {"Otro apartado postal", other(kPoBox)},
    {"Teléfono del ayudante", phone()},
    {"Fax del trabajo", label("Work fax")},
    {"Teléfono del trabajo", workPhone()},
    {"Teléfono del trabajo 2", workPhone()},
    {"Devolución de llamada", phone()},
    {"Teléfono del automóvil", phone()},
    {"Número de centralita de la organización", workPhone()},
    {"Fax particular", label("Home fax")},
    {"Particular", homePhone()},
    {"Número de teléfono particular 2", homePhone()},
    {"Teléfono particular", homePhone()},
    {"Teléfono particular 2", homePhone()},
    {"RDSI", phone()},
    {"Móvil", mobile()},
    {"Teléfono móvil", mobile()},
    {"Otro fax", label("Fax")},
    {"Otro teléfono", phone()},
    {"Localizador", label("Pager")},
    {"Teléfono principal", phone()},
    {"Radioteléfono", phone()},
    {"Número de teletipo", phone()},
    {"Dirección de correo electrónico", email()},
    {"Tipo de correo electrónico", filledIn("SMTP|EX")},
    {"Nombre para mostrar del correo electrónico", emailShown()},
    {"Nombre de pantalla de correo electrónico", emailShown()},
    {"Dirección de correo electrónico 2", email()},
    {"Tipo de correo electrónico 2", filledIn("SMTP|EX")},
    {"Nombre para mostrar del correo electrónico 2", emailShown()},
    {"Nombre de pantalla de correo electrónico 2", emailShown()},
    {"Dirección de correo electrónico 3", email()},
    {"Tipo de correo electrónico 3", filledIn("SMTP|EX")},
    {"Nombre para mostrar del correo electrónico 3", emailShown()},
    {"Nombre de pantalla de correo electrónico 3", emailShown()},
    {"Aniversario", date()},
    {"Cumpleaños", birthday()},
    {"Categorías", label("Categories")},
    {"Confidencialidad", filledIn("Normal")},
    {"Iniciales", initials()},
    {"Notas", notes()},
    {"Página Web", label("Web page")},
    {"Prioridad", filledIn("Normal")},
    {"Privado", filledIn("Falso")},
    {"Sexo", filledIn("Sin especificar")},
};

constexpr HeaderEntry kOutlookItalian[] = {
    {"Titolo", name(kPrefix)},
    {"Nome", name(kGiven)},
    {"Secondo nome", name(kMiddle)},
    {"Cognome", name(kFamily)},
    {"Titolo straniero", name(kSuffix)},
    {"Suffisso", name(kSuffix)},
    {"Società", company()},
    {"Reparto", department()},
    {"Posizione", label("Title")},
    {"Via (uff.)", work(kStreet)},
    {"Via (uff.) 2", work(kStreet2)},
    {"Via (uff.) 3", work(kStreet3)},
    {"Città (uff.)", work(kCity)},
    {"Provincia (uff.)", work(kRegion)},
    {"CAP (uff.)", work(kPostalCode)},
    {"Paese (uff.)", work(kCountry)},
    {"Via (ab.)", home(kStreet)},
    {"Via (ab.) 2", home(kStreet2)},
    {"Via (ab.) 3", home(kStreet3)},
    {"Città (ab.)", home(kCity)},
    {"Provincia (ab.)", home(kRegion)},
    {"CAP (ab.)", home(kPostalCode)},
    {"Paese (ab.)", home(kCountry)},
    {"Altra via", other(kStreet)},
    {"Altra via 2", other(kStreet2)},
    {"Altra via 3", other(kStreet3)},
    {"Altra città", other(kCity)},
    {"Altra provincia", other(kRegion)},
    {"Altro CAP", other(kPostalCode)},
    {"Altro paese", other(kCountry)},
    {"Casella postale (uff.)", work(kPoBox)},
    {"Casella postale (ab.)", home(kPoBox)},
    {"Altra casella postale", other(kPoBox)},
    {"Telefono assistente", phone()},
    {"Fax (uff.)", label("Work fax")},
    {"Ufficio", workPhone()},
    {"Ufficio 2", workPhone()},
    {"Richiamata automatica", phone()},
    {"Telefono auto", phone()},
    {"Telefono principale società", workPhone()},
    {"Fax (ab.)", label("Home fax")},
    {"Abitazione", homePhone()},
    {"Abitazione 2", homePhone()},
    {"ISDN", phone()},
    {"Cellulare", mobile()},
    {"Altro fax", label("Fax")},
    {"Altro telefono", phone()},
    {"Cercapersone", label("Pager")},
    {"Telefono principale", phone()},
    {"Radiotelefono", phone()},
    {"Telefono TTY/TDD", phone()},
    {"Indirizzo posta elettronica", email()},
    {"Tipo posta elettronica", filledIn("SMTP|EX")},
    {"Nome visualizzato posta elettronica", emailShown()},
    {"Indirizzo posta elettronica 2", email()},
    {"Tipo posta elettronica 2", filledIn("SMTP|EX")},
    {"Nome visualizzato posta elettronica 2", emailShown()},
    {"Indirizzo posta elettronica 3", email()},
    {"Tipo posta elettronica 3", filledIn("SMTP|EX")},
    {"Nome visualizzato posta elettronica 3", emailShown()},
    {"Anniversario", date()},
    {"Compleanno", birthday()},
    {"Categorie", label("Categories")},
    {"Iniziali", initials()},
    {"Notes", notes()},
    {"Note", notes()},
    {"Pagina Web", label("Web page")},
    {"Priorità", filledIn("Normale")},
    {"Privato", filledIn("Falso")},
    {"Riservatezza", filledIn("Normale")},
    {"Sesso", filledIn("Non specificato")},
};

constexpr HeaderEntry kOutlookDutch[] = {
    {"Titel", name(kPrefix)},
    {"Voornaam", name(kGiven)},
    {"Middelste naam", name(kMiddle)},
    {"Achternaam", name(kFamily)},
    {"Achtervoegsel", name(kSuffix)},
    {"Bedrijf", company()},
    {"Afdeling", department()},
    {"Functie", label("Title")},
    {"Werkadres, straat", work(kStreet)},
    {"Werkadres 2, straat", work(kStreet2)},
    {"Werkadres 3, straat", work(kStreet3)},
    {"Werkadres, plaats", work(kCity)},
    {"Werkadres, provincie", work(kRegion)},
    {"Werkadres, postcode", work(kPostalCode)},
    {"Werkadres, land/regio", work(kCountry)},
    {"Land/regio (werk)", work(kCountry)},
    {"Huisadres, straat", home(kStreet)},
    {"Huisadres, straat 2", home(kStreet2)},
    {"Huisadres, straat 3", home(kStreet3)},
    {"Huisadres, plaats", home(kCity)},
    {"Huisadres, provincie", home(kRegion)},
    {"Huisadres, postcode", home(kPostalCode)},
    {"Huisadres, land/regio", home(kCountry)},
    {"Land/regio (thuis)", home(kCountry)},
    {"Ander adres, straat", other(kStreet)},
    {"Ander adres, straat 2", other(kStreet2)},
    {"Ander adres, straat 3", other(kStreet3)},
    {"Ander adres, plaats", other(kCity)},
    {"Ander adres, provincie", other(kRegion)},
    {"Ander adres, postcode", other(kPostalCode)},
    {"Land/regio (anders)", other(kCountry)},
    {"Werkadres, postbusnummer", work(kPoBox)},
    {"Huisadres, postbusnummer", home(kPoBox)},
    {"Ander adres, postbusnummer", other(kPoBox)},
    {"Telefoon assistent", phone()},
    {"Fax op werk", label("Work fax")},
    {"Telefoon op werk", workPhone()},
    {"Telefoon op werk 2", workPhone()},
    {"Terugbellen", phone()},
    {"Autotelefoon", phone()},
    {"Hoofdtelefoon bedrijf", workPhone()},
    {"Fax thuis", label("Home fax")},
    {"Telefoon thuis", homePhone()},
    {"Telefoon thuis 2", homePhone()},
    {"ISDN", phone()},
    {"Mobiele telefoon", mobile()},
    {"Andere fax", label("Fax")},
    {"Andere telefoon", phone()},
    {"Pager", label("Pager")},
    {"Hoofdtelefoon", phone()},
    {"Radiotelefoon", phone()},
    {"Teksttelefoon", phone()},
    {"E-mailadres", email()},
    {"E-mailtype", filledIn("SMTP|EX")},
    {"Weergavenaam voor e-mail", emailShown()},
    {"E-mailadres 2", email()},
    {"E-mailtype 2", filledIn("SMTP|EX")},
    {"E-mail, weergegeven naam 2", emailShown()},
    {"E-mailadres 3", email()},
    {"E-mailtype 3", filledIn("SMTP|EX")},
    {"E-mail, weergegeven naam 3", emailShown()},
    {"Categorieën", label("Categories")},
    {"Categorien", label("Categories")},
    {"Geslacht", filledIn("Niet-gespecificeerd|Niet opgegeven")},
    {"Gevoeligheid", filledIn("Normaal")},
    {"Initialen", initials()},
    {"Jubileum", date()},
    {"Notities", notes()},
    {"Prioriteit", filledIn("Normaal")},
    {"Privé", filledIn("Onwaar")},
    {"Verjaardag", birthday()},
    {"Webpagina", label("Web page")},
};

// ---------------------------------------------------------------------------------------
// Thunderbird (Address Book, Export, comma separated). Some languages name the city, region,
// postal code and country of both addresses alike: the first is the home address's.

constexpr HeaderEntry kThunderbirdEnglish[] = {
    {"First Name", name(kGiven)},
    {"Last Name", name(kFamily)},
    {"Display Name", displayName()},
    {"Nickname", label("Nickname")},
    {"Primary Email", email()},
    {"Secondary Email", email()},
    {"Work Phone", workPhone()},
    {"Home Phone", homePhone()},
    {"Fax Number", label("Fax")},
    {"Pager Number", label("Pager")},
    {"Mobile Number", mobile()},
    {"Home Address", home(kStreet)},
    {"Home Address 2", home(kStreet2)},
    {"Home City", home(kCity)},
    {"Home State", home(kRegion)},
    {"Home County", home(kRegion)},
    {"Home ZipCode", home(kPostalCode)},
    {"Home Post Code", home(kPostalCode)},
    {"Home Country", home(kCountry)},
    {"Work Address", work(kStreet)},
    {"Work Address 2", work(kStreet2)},
    {"Work City", work(kCity)},
    {"Work State", work(kRegion)},
    {"Work County", work(kRegion)},
    {"Work ZipCode", work(kPostalCode)},
    {"Work Post Code", work(kPostalCode)},
    {"Work Country", work(kCountry)},
    {"Job Title", label("Title")},
    {"Department", department()},
    {"Organization", company()},
    {"Organisation", company()},
    {"Web Page 1", label("Web page")},
    {"Web Page 2", label("Web page")},
    {"Birth Year", birth(kYear)},
    {"Birth Month", birth(kMonth)},
    {"Birth Day", birth(kDay)},
    {"Notes", notes()},
};

constexpr HeaderEntry kThunderbirdGerman[] = {
    {"Vorname", name(kGiven)},
    {"Nachname", name(kFamily)},
    {"Anzeigename", displayName()},
    {"Spitzname", label("Nickname")},
    {"Primäre E-Mail-Adresse", email()},
    {"Sekundäre E-Mail-Adresse", email()},
    {"Tel. dienstlich", workPhone()},
    {"Tel. privat", homePhone()},
    {"Fax-Nummer", label("Fax")},
    {"Pager-Nummer", label("Pager")},
    {"Mobil-Tel.-Nr.", mobile()},
    {"Privat: Adresse", home(kStreet)},
    {"Privat: Adresse 2", home(kStreet2)},
    {"Privat: Ort", home(kCity)},
    {"Privat: Bundesland", home(kRegion)},
    {"Privat: PLZ", home(kPostalCode)},
    {"Privat: Land", home(kCountry)},
    {"Dienstlich: Adresse", work(kStreet)},
    {"Dienstlich: Adresse 2", work(kStreet2)},
    {"Dienstlich: Ort", work(kCity)},
    {"Dienstlich: Bundesland", work(kRegion)},
    {"Dienstlich: PLZ", work(kPostalCode)},
    {"Dienstlich: Land", work(kCountry)},
    {"Arbeitstitel", label("Title")},
    {"Abteilung", department()},
    {"Organisation", company()},
    {"Webseite 1", label("Web page")},
    {"Webseite 2", label("Web page")},
    {"Geburtsjahr", birth(kYear)},
    {"Geburtsmonat", birth(kMonth)},
    {"Geburtstag", birth(kDay)},
    {"Notizen", notes()},
};

constexpr HeaderEntry kThunderbirdFrench[] = {
    {"Prénom", name(kGiven)},
    {"Nom de famille", name(kFamily)},
    {"Nom", name(kFamily)},
    {"Nom à afficher", displayName()},
    {"Surnom", label("Nickname")},
    {"Adresse électronique principale", email()},
    {"Adresse électronique secondaire", email()},
    {"Tél. professionnel", workPhone()},
    {"Tél. personnel", homePhone()},
    {"Fax", label("Fax")},
    {"Pager", label("Pager")},
    {"Portable", mobile()},
    {"Adresse privée", home(kStreet)},
    {"Adresse privée 2", home(kStreet2)},
    {"Adresse personnelle", home(kStreet)},
    {"Adresse personnelle 2", home(kStreet2)},
    {"Ville", home(kCity)},
    {"Ville", work(kCity)},
    {"État/Province", home(kRegion)},
    {"État/Province", work(kRegion)},
    {"Code postal", home(kPostalCode)},
    {"Code postal", work(kPostalCode)},
    {"Pays/Région", home(kCountry)},
    {"Pays/Région", work(kCountry)},
    {"Pays", home(kCountry)},
    {"Pays", work(kCountry)},
    {"Adresse professionnelle", work(kStreet)},
    {"Adresse professionnelle 2", work(kStreet2)},
    {"Profession", label("Title")},
    {"Service", department()},
    {"Société", company()},
    {"Site Web 1", label("Web page")},
    {"Site Web 2", label("Web page")},
    {"Année de naissance", birth(kYear)},
    {"Mois de naissance", birth(kMonth)},
    {"Jour de naissance", birth(kDay)},
    {"Notes", notes()},
};

constexpr HeaderEntry kThunderbirdSpanish[] = {
    {"Nombre", name(kGiven)},
    {"Apellidos", name(kFamily)},
    {"Nombre mostrado", displayName()},
    {"Nombre para mostrar", displayName()},
    {"Apodo", label("Nickname")},
    {"Correo electrónico principal", email()},
    {"Correo electrónico secundario", email()},
    {"Teléfono del trabajo", workPhone()},
    {"Teléfono particular", homePhone()},
    {"Número de fax", label("Fax")},
    {"Número del buscapersonas", label("Pager")},
    {"Número de móvil", mobile()},
    {"Dirección particular", home(kStreet)},
    {"Dirección particular 2", home(kStreet2)},
    {"Ciudad", home(kCity)},
    {"Ciudad", work(kCity)},
    {"Provincia", home(kRegion)},
    {"Provincia", work(kRegion)},
    {"Estado", home(kRegion)},
    {"Estado", work(kRegion)},
    {"Código postal", home(kPostalCode)},
    {"Código postal", work(kPostalCode)},
    {"País", home(kCountry)},
    {"País", work(kCountry)},
    {"Dirección del trabajo", work(kStreet)},
    {"Dirección del trabajo 2", work(kStreet2)},
    {"Puesto de trabajo", label("Title")},
    {"Puesto", label("Title")},
    {"Departamento", department()},
    {"Organización", company()},
    {"Página web 1", label("Web page")},
    {"Página web 2", label("Web page")},
    {"Año de nacimiento", birth(kYear)},
    {"Mes de nacimiento", birth(kMonth)},
    {"Día de nacimiento", birth(kDay)},
    {"Notas", notes()},
};

constexpr HeaderEntry kThunderbirdItalian[] = {
    {"Nome", name(kGiven)},
    {"Cognome", name(kFamily)},
    {"Nome visualizzato", displayName()},
    {"Soprannome", label("Nickname")},
    {"Email principale", email()},
    {"Email secondaria", email()},
    {"Telefono lavoro", workPhone()},
    {"Telefono casa", homePhone()},
    {"Numero fax", label("Fax")},
    {"Numero cercapersone", label("Pager")},
    {"Cellulare", mobile()},
    {"Indirizzo abitazione", home(kStreet)},
    {"Indirizzo abitazione 2", home(kStreet2)},
    {"Città", home(kCity)},
    {"Città", work(kCity)},
    {"Provincia", home(kRegion)},
    {"Provincia", work(kRegion)},
    {"CAP", home(kPostalCode)},
    {"CAP", work(kPostalCode)},
    {"Nazione", home(kCountry)},
    {"Nazione", work(kCountry)},
    {"Paese", home(kCountry)},
    {"Paese", work(kCountry)},
    {"Indirizzo lavoro", work(kStreet)},
    {"Indirizzo lavoro 2", work(kStreet2)},
    {"Qualifica", label("Title")},
    {"Reparto", department()},
    {"Organizzazione", company()},
    {"Pagina web 1", label("Web page")},
    {"Pagina web 2", label("Web page")},
    {"Anno di nascita", birth(kYear)},
    {"Mese di nascita", birth(kMonth)},
    {"Giorno di nascita", birth(kDay)},
    {"Note", notes()},
};

constexpr HeaderEntry kThunderbirdDutch[] = {
    {"Voornaam", name(kGiven)},
    {"Achternaam", name(kFamily)},
    {"Weergavenaam", displayName()},
    {"Bijnaam", label("Nickname")},
    {"Eerste e-mailadres", email()},
    {"Primair e-mailadres", email()},
    {"Tweede e-mailadres", email()},
    {"Secundair e-mailadres", email()},
    {"Telefoon werk", workPhone()},
    {"Werktelefoon", workPhone()},
    {"Telefoon thuis", homePhone()},
    {"Faxnummer", label("Fax")},
    {"Piepernummer", label("Pager")},
    {"Mobiel nummer", mobile()},
    {"Thuisadres", home(kStreet)},
    {"Thuisadres 2", home(kStreet2)},
    {"Woonplaats", home(kCity)},
    {"Provincie", home(kRegion)},
    {"Postcode", home(kPostalCode)},
    {"Land", home(kCountry)},
    {"Werkadres", work(kStreet)},
    {"Werkadres 2", work(kStreet2)},
    {"Werkplaats", work(kCity)},
    {"Werkprovincie", work(kRegion)},
    {"Postcode werk", work(kPostalCode)},
    {"Werkland", work(kCountry)},
    {"Functie", label("Title")},
    {"Afdeling", department()},
    {"Organisatie", company()},
    {"Webpagina 1", label("Web page")},
    {"Webpagina 2", label("Web page")},
    {"Geboortejaar", birth(kYear)},
    {"Geboortemaand", birth(kMonth)},
    {"Geboortedag", birth(kDay)},
    {"Opmerkingen", notes()},
    {"Notities", notes()},
};

constexpr HeaderTable kTables[] = {
    {"Outlook", "English", DateOrder::kUnknown, kOutlookEnglish},
    {"Outlook", "German", DateOrder::kDayFirst, kOutlookGerman},
    {"Outlook", "French", DateOrder::kDayFirst, kOutlookFrench},
    {"Outlook", "Spanish", DateOrder::kDayFirst, kOutlookSpanish},
    {"Outlook", "Italian", DateOrder::kDayFirst, kOutlookItalian},
    {"Outlook", "Dutch", DateOrder::kDayFirst, kOutlookDutch},
    {"Thunderbird", "English", DateOrder::kUnknown, kThunderbirdEnglish},
    {"Thunderbird", "German", DateOrder::kDayFirst, kThunderbirdGerman},
    {"Thunderbird", "French", DateOrder::kDayFirst, kThunderbirdFrench},
    {"Thunderbird", "Spanish", DateOrder::kDayFirst, kThunderbirdSpanish},
    {"Thunderbird", "Italian", DateOrder::kDayFirst, kThunderbirdItalian},
    {"Thunderbird", "Dutch", DateOrder::kDayFirst, kThunderbirdDutch},
};

// ---------------------------------------------------------------------------------------
// Headers of any file

// Google Contacts, the older and the newer export; and plain words for a phone.
constexpr HeaderEntry kCommonWords[] = {
    {"Given Name", name(kGiven)},
    {"Additional Name", name(kMiddle)},
    {"Family Name", name(kFamily)},
    {"Name Prefix", name(kPrefix)},
    {"Name Suffix", name(kSuffix)},
    {"Nickname", label("Nickname")},
    {"Organization Name", company()},
    {"Organization Department", department()},
    {"Organization Title", label("Title")},
    {"Group Membership", label("Categories")},
    {"Labels", label("Categories")},
    {"Given Name Yomi", label("Phonetic first name")},
    {"Additional Name Yomi", label("Phonetic middle name")},
    {"Family Name Yomi", label("Phonetic last name")},
    {"Phonetic First Name", label("Phonetic first name")},
    {"Phonetic Middle Name", label("Phonetic middle name")},
    {"Phonetic Last Name", label("Phonetic last name")},
    {"Phone", phone()},
    {"Telephone", phone()},
    {"Tel", phone()},
};

std::optional<int> addressPartNamed(std::string_view part) {
    static const std::map<std::string_view, int> kParts = {
        {"po box", kPoBox},    {"extended address", kExtended},
        {"street", kStreet},   {"city", kCity},
        {"region", kRegion},   {"postal code", kPostalCode},
        {"country", kCountry}, {"formatted", kFormatted}};
    const auto found = kParts.find(part);
    if (found == kParts.end()) return std::nullopt;
    return found->second;
}

// Google's numbered groups: "Phone 1 - Value", "Address 2 - City", "E-mail 1 - Type".
std::optional<Target> googleGroup(const std::string& key) {
    const std::size_t dash = key.find(" - ");
    if (dash == std::string::npos) return std::nullopt;
    std::string group = key.substr(0, dash);
    const std::string part = key.substr(dash + 3);
    const std::size_t blank = group.rfind(' ');
    if (blank == std::string::npos ||
        group.find_first_not_of("0123456789", blank + 1) != std::string::npos)
        return std::nullopt;
    const std::string kind = group.substr(0, blank);
    if (part == "type" || part == "label") return Target{Kind::kType, 0, 0, group, {}};
    if (kind == "e-mail" && part == "value") return Target{Kind::kEmail, 0, 0, group, {}};
    if (kind == "phone" && part == "value") return Target{Kind::kPhone, 0, 0, group, {}};
    if (kind == "website" && part == "value") return Target{Kind::kLabel, 0, 0, group, "Web page"};
    if (kind == "organization" && (part == "name" || part == "department"))
        return Target{Kind::kOrganisation, 0, part == "name" ? 0 : 1, group, {}};
    if (kind == "organization" && part == "title")
        return Target{Kind::kLabel, 0, 0, group, "Title"};
    if (kind == "address")
        if (const auto addressPart = addressPartNamed(part))
            return Target{Kind::kAddressPart, 0, *addressPart, group, {}};
    return std::nullopt;
}

using KeyedTable = std::multimap<std::string, TableTarget, std::less<>>;

KeyedTable keyed(std::span<const HeaderEntry> entries) {
    KeyedTable table;
    for (const HeaderEntry& entry : entries) table.emplace(headerKey(entry.header), entry.target);
    return table;
}

const std::vector<KeyedTable>& keyedTables() {
    static const std::vector<KeyedTable> kKeyed = [] {
        std::vector<KeyedTable> tables;
        for (const HeaderTable& table : kTables) tables.push_back(keyed(table.entries));
        return tables;
    }();
    return kKeyed;
}

}  // namespace

std::span<const HeaderTable> headerTables() { return kTables; }

std::string headerKey(std::string_view header) {
    std::string key = lowerAscii(trimmed(header));
    // The accented capitals of Latin-1 (U+00C0 to U+00DE, but not U+00D7) are two bytes
    // C3 80 to C3 9E; their small letters are 0x20 above.
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        const auto second = static_cast<unsigned char>(key[i + 1]);
        if (static_cast<unsigned char>(key[i]) == 0xC3 && second >= 0x80 && second <= 0x9E &&
            second != 0x97)
            key[i + 1] = static_cast<char>(second + 0x20);
    }
    return key;
}

Target fromTable(const TableTarget& target) {
    return Target{target.kind, target.column, target.part, std::string(target.group),
                  std::string(target.label)};
}

std::optional<Target> findInTable(const HeaderTable& table, std::string_view key,
                                  std::size_t occurrence) {
    const auto index = static_cast<std::size_t>(&table - kTables);
    if (index >= std::size(kTables)) return std::nullopt;
    const KeyedTable& keyedTable = keyedTables()[index];
    auto [first, last] = keyedTable.equal_range(key);
    if (first == last) return std::nullopt;
    // A header given more often than the table lists it takes the last entry.
    for (std::size_t i = 0; i < occurrence && std::next(first) != last; ++i) ++first;
    return fromTable(first->second);
}

std::optional<Target> findCommon(std::string_view key, bool* ours) {
    static const KeyedTable kWords = keyed(kCommonWords);
    if (ours) *ours = false;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (key == headerKey(kColumnNames[i]) || key == headerKey(kFieldCaptions[i])) {
            if (ours) *ours = true;
            return Target{Kind::kColumn, i, 0, {}, std::string(takenLabel(i))};
        }
    }
    if (const auto found = kWords.find(key); found != kWords.end()) return fromTable(found->second);
    return googleGroup(std::string(key));
}

}  // namespace varnolet::tools::csv
