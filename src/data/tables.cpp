// Table definitions: columns in stored order, types, widths and indexes.
#include "data/tables.h"

#include "db/types.h"

namespace data {

namespace {

using db::autoinc;
using db::ColumnDef;
using db::date;
using db::flt;
using db::IndexDef;
using db::integer;
using db::logical;
using db::memo;
using db::money;
using db::TableDef;
using db::text;

// Indexes are non-unique unless unique is passed.
IndexDef ix(const QString& name, const QString& fields, bool unique = false)
{
    return db::index(name, fields, unique);
}

// One index per column, named after the column.
std::vector<IndexDef> columnIndexes(const QStringList& names)
{
    // Keeps the order of names, and each index name equals its field, so {"PLZ", "ORT"} gives
    // index PLZ on PLZ, then ORT on ORT.
    std::vector<IndexDef> out;
    for (const QString& n : names)
        out.push_back(ix(n, n));
    return out;
}

void append(std::vector<ColumnDef>& cols, std::initializer_list<ColumnDef> more)
{
    // The new columns follow the existing ones in the order listed, which fixes their stored
    // position.
    cols.insert(cols.end(), more.begin(), more.end());
}

// Columns Prefix1 ... PrefixN (or Prefix<from> ... Prefix<to>) of one type.
template <typename Make>
void numbered(std::vector<ColumnDef>& cols, const QString& prefix, int from, int to, Make make)
{
    // Both ends are inclusive: prefix "Name" with 1 and 5 gives Name1 through Name5, and from
    // greater than to adds nothing.
    for (int i = from; i <= to; ++i)
        cols.push_back(make(prefix + QString::number(i)));
}

// Columns from the first up to and including LAST.
std::vector<ColumnDef> columnsThrough(const TableDef& t, const QString& last)
{
    // The matching column itself is kept. When no name matches, every column is copied.
    std::vector<ColumnDef> out;
    for (const ColumnDef& c : t.columns) {
        out.push_back(c);
        if (c.name.compare(last, Qt::CaseInsensitive) == 0)
            break;
    }
    return out;
}

// ---- shared tables ---------------------------------------------------------

TableDef jagd()
{
    // Braces give name, columns, indexes. The column list is the stored order that RowWriter binds
    // in.
    TableDef t{"Jagd", {}, {}};
    t.columns = {
        text("IDJagd", 10), text("Name", 50), text("Vorstand", 40), text("Anrede", 20),
        text("Strasse", 30), text("Plz", 5), text("Ort", 30), text("Telefon", 20),
        text("Fax", 20), logical("Eigenjagd"), money("Sonderzahlung"), text("Bank", 25),
        flt("Blz"), text("Konto", 10), money("PreisA"), money("PreisB"), money("PreisGesamt"),
        flt("GesamtHA"), date("BuchungsDatum"), memo("Memo"), text("Briefanrede", 40),
        date("Pachtvertrag"), money("PreisC"), flt("Verwaltungssatz"), text("Auftraggeber", 27),
        integer("Gesamtflaeche"), integer("Pachtflaeche"), integer("Jagdflaeche"),
        money("Pachtgesamt"), money("Zahlgesamt"), text("DTA", 10), text("Code", 50),
        text("IBAN", 35), text("BIC", 15),
    };
    // Index names may differ from their fields: JAGDNR covers IDJAGD.
    t.indexes = {ix("JAGDNR", "IDJAGD"), ix("NAME", "NAME"), ix("VORSTAND", "VORSTAND")};
    return t;
}

TableDef besitzer()
{
    TableDef t{"Besitzer", {}, {}};
    t.columns = {
        text("IDBesitzer", 10), text("Anrede", 20), text("Name", 25),
        text("Zusatzbezeichnung", 25), text("Vorname", 25), text("Plz", 5), text("Ort", 25),
        text("Strasse", 25), text("Telefon", 20), text("Fax", 20), text("Bank", 25),
        flt("Blz"), flt("Konto"), text("Grundbuchblatt", 6), memo("Memo"), date("GebDatum"),
        text("Briefanrede", 50), text("Land", 3), logical("ALB"), date("ALBDATUM"),
        logical("Keinepacht"), money("Guthaben"),
    };
    // Name1 to Name5 (width 50) come right after Guthaben and before NameLang.
    numbered(t.columns, "Name", 1, 5, [](const QString& n) { return text(n, 50); });
    append(t.columns, {
        text("NameLang", 100), autoinc("Zaehler"), logical("Master"),
        text("Verwendungszweck", 27), text("Verwendungszweck2", 27), text("Passiv", 1),
        text("Email", 75), text("IBAN", 35), text("BIC", 15),
    });
    // The unique PRIMARY comes first, then one plain index per listed column, including a second
    // one on IDBESITZER.
    t.indexes = {ix("PRIMARY", "IDBESITZER", true)};
    for (IndexDef& i : columnIndexes({"NAME", "PLZ", "VORNAME", "ORT", "BANK", "BLZ", "GEBDATUM",
                                       "IDBESITZER", "NAMELANG", "MASTER"}))
        t.indexes.push_back(i);
    return t;
}

TableDef flur()
{
    TableDef t{"Flur", {}, {}};
    // The counter Zaehler sits among the other columns, after Preis, not first.
    t.columns = {
        text("IDFlur", 10), text("IDJagd", 10), text("Gemarkung", 20), flt("FlurGroesse"),
        money("PreisHA"), money("PreisGesamt"), text("IDBesitzer", 10), text("FlurNr", 10),
        text("Flurstueck", 10), money("Sonderzahlung"), text("SchadenHA", 15),
        money("SchadenDM"), logical("Jagdbar"), logical("Pachtberechtigt"),
        text("Enklave", 10), memo("Hinweis"), text("Nutzart", 10), flt("EnklaveNr"),
        text("HausNr", 10), text("Lage", 10), text("KatasterNr", 25), logical("ALB"),
        text("DateiName", 20), date("ALBDatum"), money("Restguthaben"), logical("Zahlung"),
        text("Preis", 1), autoinc("Zaehler"), money("PachtZahlung"),
        text("KatasterNrGroesse", 35), text("RW", 8), text("HW", 8), text("LW", 15),
        text("BW", 15), text("Reserve", 15), text("FlurstueckZusatz", 15), logical("Markieren"),
    };
    // Uniqueness of IDFLUR comes from the index named ZAEHLER. The index named IDFLUR is a plain
    // one on the same field. FLURNR covers two fields, separated by ";".
    t.indexes = {
        ix("NUTZART", "NUTZART"), ix("JAGDNR", "IDJAGD"), ix("GEMARKUNG", "GEMARKUNG"),
        ix("BESITZERNR", "IDBESITZER"), ix("FLURSTUECK", "FLURSTUECK"),
        ix("ZAEHLER", "IDFLUR", true), ix("IDFLUR", "IDFLUR"), ix("FLURNR", "FLURNR;FLURSTUECK"),
        ix("KATASTERNR", "KATASTERNR"), ix("KATASTERNRGROESSE", "KATASTERNRGROESSE"),
    };
    return t;
}

// Owner links; the payout's Rechnen table has the same layout.
TableDef linkTable(const QString& name)
{
    // Five columns and one index each on the three id columns. This layout also serves Rechnen and
    // the extract's FlurBesitzer.
    TableDef t{name, {}, {}};
    t.columns = {text("IDBesitzer", 10), text("IDJagd", 10), text("IDFlur", 30),
                 logical("Master"), text("Eigentuemer", 100)};
    t.indexes = columnIndexes({"IDBESITZER", "IDJAGD", "IDFLUR"});
    return t;
}

// The parcels' owner links; IDFLURBESITZER keeps the links of a parcel together, walked
// backwards by the check of the master links.
TableDef ownerLinks()
{
    TableDef t = linkTable(QStringLiteral("FlurBesitzer"));
    // Only the data folder's FlurBesitzer gets this three-field index on top of the shared layout.
    t.indexes.push_back(ix("IDFLURBESITZER", "IDFlur;IDBesitzer;Master"));
    return t;
}

TableDef nutzart()
{
    // Built in one step from name, columns and per-column indexes.
    return {"Nutzart",
            {text("ArtNr", 10), text("Kurz", 5), text("Nutzungsart", 60), logical("Jagd"),
             logical("Pacht")},
            columnIndexes({"NUTZUNGSART", "KURZ", "ARTNR"})};
}

TableDef lage()
{
    // The index list starts with LAGENR, although Lage is the first column.
    return {"Lage", {text("Lage", 50), text("LageNr", 10)}, columnIndexes({"LAGENR", "LAGE"})};
}

TableDef plz()
{
    // Named in lower case; lookups by name ignore case, so "PLZ" finds it too.
    return {"plz", {autoinc("Zaehler"), text("PLZ", 5), text("Ort", 40)},
            columnIndexes({"PLZ", "ORT"})};
}

TableDef bank()
{
    // Here BLZ is a float, while the BLZ table holds it as text of width 8.
    return {"Bank", {autoinc("Zaehler"), flt("BLZ"), text("Bank", 27), text("BIC", 20)},
            columnIndexes({"BLZ", "BANK"})};
}

TableDef blz()
{
    TableDef t{"BLZ",
               {autoinc("Zaehler"), text("BLZ", 8), text("NAME", 27), text("KZHST", 1),
                text("BIC", 20)},
               {ix("PRIMARY", "ZAEHLER", true)}};
    for (IndexDef& i : columnIndexes({"BLZ", "NAME", "BIC"}))
        t.indexes.push_back(i);
    return t;
}

// ---- bookkeeping -------------------------------------------------------------

TableDef buchung()
{
    // PRIMARY is unique on BUCHUNGSNR, and the loop below adds a plain index on the same field.
    TableDef t{"Buchung",
               {text("BuchungsNr", 10), money("Betrag"), text("Verwendungszweck", 27),
                text("Verwendungszweck2", 27), text("KategorieNr", 10), date("Datum"),
                text("Empfaenger", 27), text("JagdNr", 10), text("OberKatergorieNr", 10),
                memo("Memo"), text("Periode", 20), text("EinAusgabe", 20)},
               {ix("PRIMARY", "BUCHUNGSNR", true)}};
    for (IndexDef& i : columnIndexes({"BUCHUNGSNR", "BETRAG", "VERWENDUNGSZWECK",
                                       "VERWENDUNGSZWECK2", "DATUM", "EMPFAENGER", "JAGDNR",
                                       "OBERKATERGORIENR", "PERIODE", "KATEGORIENR"}))
        t.indexes.push_back(i);
    // KATSORT sorts by four fields in this order: EINAUSGABE, OBERKATERGORIENR, KATEGORIENR,
    // EMPFAENGER.
    t.indexes.push_back(ix("KATSORT", "EINAUSGABE;OBERKATERGORIENR;KATEGORIENR;EMPFAENGER"));
    return t;
}

TableDef kategori()
{
    // The year columns are stored in the order listed (2004 to 2006, then 2000, 2001, 2003, 2002),
    // and that order sets their placeholder positions.
    TableDef t{"Kategori",
               {autoinc("Zaehler"), text("EinAusgabe", 10), text("Beschreibung", 25),
                text("Bemerkung", 40), text("OberKategorieNr", 10), money("SOLLBetrag"),
                money("Betrag2004"), money("Betrag2005"), money("Betrag2006"),
                money("Betrag2000"), money("Betrag2001"), money("Betrag2003"),
                money("Betrag2002"), text("KategorieNr", 10)},
               {ix("PRIMARY", "ZAEHLER", true)}};
    for (IndexDef& i : columnIndexes({"EINAUSGABE", "BESCHREIBUNG", "OBERKATEGORIENR",
                                       "SOLLBETRAG", "ZAEHLER", "KATEGORIENR"}))
        t.indexes.push_back(i);
    return t;
}

TableDef oberkat()
{
    TableDef t{"Oberkat",
               {text("OberKategorieNr", 10), autoinc("Zaehler"), text("Bezeichnung", 50),
                money("SOLLBetrag"), text("Hinweis", 50), text("HHST", 10)},
               columnIndexes({"OBERKATEGORIENR", "BEZEICHNUNG", "SOLLBETRAG", "HHST"})};
    // Appends the eleven money columns Betrag2000 through Betrag2010 after HHST. Indexes were
    // already set and do not cover them.
    numbered(t.columns, "Betrag", 2000, 2010, [](const QString& n) { return money(n); });
    return t;
}

TableDef empf()
{
    TableDef t{"Empf",
               {autoinc("Zaehler"), text("Empfaenger", 27), text("Strasse", 27), text("Plz", 5),
                text("Ort", 27), text("Telefon", 20), text("Fax", 20), flt("Blz"), flt("Konto"),
                text("EmpfNr", 10)},
               {ix("PRIMARY", "ZAEHLER", true)}};
    for (IndexDef& i : columnIndexes({"EMPFAENGER", "PLZ", "ORT", "EMPFNR"}))
        t.indexes.push_back(i);
    return t;
}

// The leading counter is passed over by the takeover's record copy, so the period itself
// is copied.
TableDef periode()
{
    // Two columns and no index.
    return {"periode", {autoinc("Zaehler"), text("Periode", 20)}, {}};
}

// ---- other tables of the data folder --------------------------------------------

TableDef jaeger()
{
    // The IDJAGD index names a column that append adds at the end, after the Auswahl columns.
    TableDef t{"Jaeger",
               {autoinc("Zaehler"), text("JaegerNr", 10), text("Anrede", 20), text("Name", 25),
                text("Name2", 25), text("Vorname", 25), text("Strasse", 25), text("Plz", 5),
                text("Ort", 30), text("Telefon", 20), text("Fax", 20), text("Bank", 20),
                flt("Blz"), text("Konto", 10), date("GebDat"), memo("Memo")},
               {ix("IDJAGD", "IDJAGD")}};
    // Auswahl1 to Auswahl5 are logical columns following Memo.
    numbered(t.columns, "Auswahl", 1, 5, [](const QString& n) { return logical(n); });
    append(t.columns, {text("Briefanrede", 50), text("Land", 3), text("IDJagd", 10)});
    return t;
}

TableDef flurprot()
{
    // A protocol copy of parcel fields plus owner name, date, type and district, with no indexes.
    return {"Flurprot",
            {autoinc("Zaehler"), text("IDFlur", 10), text("IDJagd", 10), text("Gemarkung", 20),
             flt("Flur"), money("PreisHA"), money("PreisGesamt"), text("IDBesitzer", 10),
             text("FlurNr", 10), text("Flurstueck", 10), money("Sonderzahlung"),
             text("SchadenHA", 15), money("SchadenDM"), logical("Jagdbar"), logical("Pacht"),
             text("Enklave", 10), text("Hinweis", 40), text("Nutzart", 10), flt("EnklaveNr"),
             text("HausNr", 10), text("Lage", 10), text("KatasterNr", 25), logical("ALB"),
             text("Name", 25), text("Vorname", 25), text("DateiName", 20),
             money("Restguthaben"), logical("Zahlung"), text("Preis", 1), date("ProtDatum"),
             text("ProtTyp", 1), text("Jagdbezirk", 40)},
            {}};
}

TableDef doc()
{
    return {"doc",
            {autoinc("Zaehler"), text("Typ", 20), text("ZuordnungID", 15), memo("Image"),
             text("Text", 50), text("Dateiname", 200), integer("hoehe"), integer("breite"),
             logical("Strech"), integer("Originalhoehe"), integer("Originalbreite")},
            columnIndexes({"TYP", "ZUORDNUNGID"})};
}

TableDef video()
{
    return {"video",
            {text("Bereich", 20), text("Beschreibung", 100), text("Datei", 30),
             autoinc("MenueID"), integer("Parent"), text("Laenge", 15), text("Online", 100)},
            {}};
}

// Rows of the main window's navigation tree: a tree like the videos, each with an action.
TableDef menu()
{
    // Parent points to another row's MenueID; the PARENT index finds the children of a node.
    return {"Menu",
            {autoinc("MenueID"), integer("Parent"), text("Bezeichnung", 50),
             text("Aktion", 30)},
            {ix("PARENT", "PARENT")}};
}

TableDef dtaJagd()
{
    // Two columns keyed by a plain index on IDJAGD.
    return {"DTAJagd", {text("IDJagd", 10), text("Name", 50)}, {ix("IDJAGD", "IDJAGD")}};
}

// The settings record. The leading counter is what the takeover's record copy passes
// over, so every setting is copied.
TableDef stamm()
{
    // Built in segments. Each later numbered or append call extends the single settings record in
    // the order written.
    TableDef t{"Stamm", {}, {}};
    t.columns = {
        autoinc("Zaehler"), text("Name", 27), text("Fax", 20), text("Telefon", 20),
        text("Bank", 30), text("Strasse", 30), text("Plz", 5), text("Ort", 25),
        text("Abteilung", 25), text("Registrierung", 40), text("Blz", 8), text("Konto", 10),
        logical("Passwort"), text("Bestellreport", 20), text("Pfad", 60),
        text("JaegerNr", 10), text("JagdNr", 10), flt("MwStVoll"), flt("MwStHalb"),
        flt("Mindesbetrag"),
    };
    // Gruppe1 to Gruppe5 are text of width 20, placed after Mindesbetrag.
    numbered(t.columns, "Gruppe", 1, 5, [](const QString& n) { return text(n, 20); });
    append(t.columns, {
        text("BankName", 40), logical("JagdAnzeigen"), logical("EigentuemerAnzeigen"),
        logical("FlurAnzeigen"), logical("BuchungAnzeigen"), text("Buchungsperiode", 20),
        text("Buchungstext", 27), logical("MindesbetragMitfuehren"),
        logical("MindestbetragBeruecksichtigen"), money("DTABetrag"), integer("DTAAnzahl"),
        text("Dateiname", 150), flt("Summe_BLZ"), flt("Summe_KTO"),
    });
    // Fifteen float columns added in the order of this list. Names are plain ASCII, read as
    // Latin-1.
    for (const char* n : {"VersFlaecheQM", "VersFlaecheHA", "VersPachtberechtigt", "VersJagdbar",
                          "VerAnzahlEigentuemer", "VersEigentuemerA", "VerEigentuemerAP",
                          "VerFlaecheA", "VerFlaecheAP", "VersJaAnzahl", "VersJaFlaeche",
                          "VersNeinAnzahl", "VersNeinFlaeche", "VersEntAnzahl", "VersEntFlaeche"})
        t.columns.push_back(flt(QString::fromLatin1(n)));
    // The three percentages are stored as money columns.
    append(t.columns, {money("VerJaProzent"), money("VerNeinProzent"), money("VersEntProzent")});
    // Zeile1 to Zeile5 are text of width 50, placed before the DTA flags and the memo columns.
    numbered(t.columns, "Zeile", 1, 5, [](const QString& n) { return text(n, 50); });
    append(t.columns, {
        logical("DTAFlurGroesse"), logical("DTAFlurAnzahl"), logical("DTAPreisHA"),
        memo("Flur"), memo("Jagd"), memo("Besitzer"), memo("Buchung"), memo("DTA"),
        memo("Versammlung"), text("IBAN", 35), text("BIC", 20), text("SEPADatei", 25),
    });
    return t;
}

// ---- working tables ---------------------------------------------------------------

TableDef zahlung()
{
    // Payment rows. Zweck1 to Zweck3 come before IDBesitzer, and Zweck4 to Zweck7 after the
    // balances.
    TableDef t{"Zahlung",
               {autoinc("Zaehler"), text("Empfaenger", 27), money("Betrag"), flt("BLZ"),
                flt("Konto"), text("Zweck1", 27), text("Zweck2", 27), text("Zweck3", 27),
                text("IDBesitzer", 10), text("Auftraggeber", 27), money("GuthabenAlt"),
                money("GuthabenNeu"), text("Zweck4", 27), text("Zweck5", 27),
                text("Zweck6", 27), text("Zweck7", 27), text("IBAN", 34), text("BIC", 15),
                text("SEPAZweck", 70)},
               columnIndexes({"EMPFAENGER", "BLZ", "KONTO", "IDBESITZER"})};
    return t;
}

TableDef zahlFehler()
{
    // Same as Zahlung without GuthabenAlt, GuthabenNeu and Zweck4 to Zweck7, with the same four
    // indexes.
    return {"ZahlFehler",
            {autoinc("Zaehler"), text("Empfaenger", 27), money("Betrag"), flt("BLZ"),
             flt("Konto"), text("Zweck1", 27), text("Zweck2", 27), text("Zweck3", 27),
             text("IDBesitzer", 10), text("Auftraggeber", 27), text("IBAN", 34),
             text("BIC", 15), text("SEPAZweck", 70)},
            columnIndexes({"EMPFAENGER", "BLZ", "KONTO", "IDBESITZER"})};
}

TableDef versammlung(const TableDef& flurDef)
{
    // Copies Flur's first 29 columns, IDFlur through PachtZahlung, counter included, and drops
    // KatasterNrGroesse and everything after it.
    TableDef t{"versammlung", columnsThrough(flurDef, "PachtZahlung"), {}};
    append(t.columns, {text("Vertreter", 50), text("Vollmacht", 20), logical("Anwesend"),
                       text("Eigentuemer", 70)});
    numbered(t.columns, "Adresse", 1, 5, [](const QString& n) { return text(n, 50); });
    t.columns.push_back(text("Stimme", 15));
    // Flur's first eight indexes again, plus one on EIGENTUEMER. The KATASTERNR indexes are not
    // repeated.
    t.indexes = {
        ix("NUTZART", "NUTZART"), ix("JAGDNR", "IDJAGD"), ix("GEMARKUNG", "GEMARKUNG"),
        ix("BESITZERNR", "IDBESITZER"), ix("FLURSTUECK", "FLURSTUECK"),
        ix("ZAEHLER", "IDFLUR", true), ix("IDFLUR", "IDFLUR"), ix("FLURNR", "FLURNR;FLURSTUECK"),
        ix("EIGENTUEMER", "EIGENTUEMER"),
    };
    return t;
}

TableDef besitzerBrief(const TableDef& besitzerDef)
{
    // Copies Besitzer's first 29 columns, through the counter Zaehler, and drops Master and
    // everything after it.
    TableDef t{"BesitzerBrief", columnsThrough(besitzerDef, "Zaehler"), {}};
    append(t.columns, {integer("AnzahlFlur"), text("VornameName", 60), flt("FlurGesamt"),
                       logical("Anwesend"), text("Stimme", 15)});
    // Besitzer's per-column list without MASTER, whose column is not copied, and with no PRIMARY.
    t.indexes = columnIndexes({"NAME", "PLZ", "VORNAME", "ORT", "BANK", "BLZ", "GEBDATUM",
                               "IDBESITZER", "NAMELANG"});
    return t;
}

TableDef abgleich()
{
    // Compares association and cadastre owners per parcel, indexed on the parcel numbers and the
    // association.
    return {"abgleich",
            {autoinc("Zaehler"), text("Jagdgenossenschaft", 50), text("JagdEigentuemer", 100),
             text("ALBEigentuemer", 100), text("KatasterNr", 40), text("Status", 15),
             text("Hinweis", 100), text("IDFLUR", 10), text("KatasterNrGroesse", 40)},
            columnIndexes({"KATASTERNR", "JAGDGENOSSENSCHAFT", "KATASTERNRGROESSE", "IDFLUR"})};
}

// ---- report templates of the print manager ---------------------------------------------

std::vector<TableDef> reportTables()
{
    // Five template tables, each built with name, columns and indexes in one initializer.
    return {
        {"rbFolder", {autoinc("FolderId"), text("Name", 60), integer("ParentId")},
         {ix("PRIMARY", "FOLDERID", true), ix("PARENTID", "PARENTID")}},
        {"rbItem",
         {autoinc("ItemId"), integer("FolderId"), text("Name", 60), integer("Size"),
          integer("ItemType"), text("Modified", 19), text("Deleted", 19), memo("Template")},
         {ix("PRIMARY", "ITEMID", true), ix("FOLDERID", "FOLDERID;NAME")}},
        {"rbTable", {text("TableName", 60), text("TableAlias", 60)},
         {ix("TABLENAME", "TABLENAME")}},
        {"rbField",
         {text("TableName", 60), text("FieldName", 60), text("FieldAlias", 60),
          text("DataType", 20), logical("Selectable"), logical("Searchable"),
          logical("Sortable"), logical("AutoSearch"), logical("Mandatory")},
         {ix("TABLENAME", "TABLENAME;FIELDNAME")}},
        {"rbJoin",
         {text("TableName1", 60), text("TableName2", 60), text("JoinType", 20),
          text("FieldNames1", 255), text("FieldNames2", 255), text("Operators", 60)},
         {ix("TABLENAMES", "TABLENAME1;TABLENAME2")}},
    };
}

// ---- the cadastre program's folder --------------------------------------------------------

std::vector<TableDef> buildCadastre()
{
    // KatasterNr comes first, then Name1 to Name5 (width 60), then the long Name and the id.
    TableDef eigentuemer{"Eigentuemer", {text("KatasterNr", 30)}, {}};
    numbered(eigentuemer.columns, "Name", 1, 5, [](const QString& n) { return text(n, 60); });
    append(eigentuemer.columns, {text("Name", 150), text("IDEigentuemer", 10)});
    eigentuemer.indexes = columnIndexes({"KATASTERNR", "NAME1", "NAME2", "NAME3", "NAME4", "NAME5",
                                         "NAME", "IDEIGENTUEMER"});

    // A reduced owner layout under the same name as the data folder's Besitzer. It lacks the bank,
    // memo and flag columns and adds IDBesitzerNeu after the counter.
    TableDef owners{"Besitzer",
                    {text("IDBesitzer", 10), text("Anrede", 20), text("Name", 25),
                     text("Zusatzbezeichnung", 25), text("Vorname", 25), text("Plz", 5),
                     text("Ort", 25), text("Strasse", 25), text("Grundbuchblatt", 6),
                     date("GebDatum"), text("Briefanrede", 50), text("Land", 3)},
                    {}};
    numbered(owners.columns, "Name", 1, 5, [](const QString& n) { return text(n, 50); });
    append(owners.columns, {text("NameLang", 100), autoinc("Zaehler"), text("IDBesitzerNeu", 10)});
    owners.indexes = columnIndexes({"NAME", "PLZ", "VORNAME", "ORT", "GEBDATUM", "IDBESITZER",
                                    "NAMELANG"});
    // ZUSATZ is named differently from its field ZUSATZBEZEICHNUNG, so it is added apart from the
    // per-column list.
    owners.indexes.push_back(ix("ZUSATZ", "ZUSATZBEZEICHNUNG"));

    // Imported cadastre rows, with the size as an integer and coordinates as text.
    TableDef albImport{"ALBImport",
                       {autoinc("Zaehler"), text("Lage", 50), text("IDNutzungsart", 10),
                        integer("Groesse"), text("KatasterNr", 30), text("Flur", 20),
                        text("Flurstueck", 20), text("IDGemarkung", 20), text("Gemarkung", 30),
                        text("Nutzungsart", 50), text("Blatt", 10), text("IDEigentuemer", 10),
                        text("KatasterNrGroesse", 40), text("IDJagd", 10), text("RW", 8),
                        text("HW", 8), text("LW", 15), text("BW", 15), text("IDFlur", 10)},
                       columnIndexes({"ZAEHLER", "LAGE", "NUTZUNGSART", "GROESSE", "BLATT",
                                      "IDEIGENTUEMER", "KATASTERNR", "IDGEMARKUNG",
                                      "KATASTERNRGROESSE"})};

    TableDef eigenFlur{"EigenFlur",
                       {autoinc("ID"), text("KatasterNr", 30), text("IDEigentuemer", 20),
                        text("Name", 150), text("Lage", 50), text("IDNutzungsart", 10),
                        integer("Groesse"), text("Flur", 20), text("Flurstueck", 20),
                        text("IDGemarkung", 20), text("Blatt", 10), logical("Anteil"),
                        text("KatasterNrGroesse", 40), logical("Master"),
                        text("JagdIDBesitzer", 10)},
                       columnIndexes({"ID", "KATASTERNR", "IDEIGENTUEMER", "KATASTERNRGROESSE"})};
    // KGE pairs the size key with the owner id for lookups on both.
    eigenFlur.indexes.push_back(ix("KGE", "KATASTERNRGROESSE;IDEIGENTUEMER"));

    TableDef gemarkung{"Gemarkung", {text("IDGemarkung", 20), text("Gemarkung", 50)},
                       columnIndexes({"IDGEMARKUNG", "GEMARKUNG"})};

    // Pairs old and new owner ids, with no indexes.
    TableDef idBesitzer{"idBesitzer", {text("IDBesitzerAlt", 10), text("IDBesitzerNeu", 10)}, {}};

    // Returned in this order. Names are unique within this set, so findIn's first match is the
    // only one.
    return {eigentuemer, owners, albImport, eigenFlur, gemarkung, idBesitzer};
}

// ---- a cadastre extract ---------------------------------------------------------------

TableDef extractImport()
{
    // The parcel rows of an extract, indexed by cadastre number and owner id.
    return {"Import",
            {autoinc("Zaehler"), logical("Master"), text("IDJagd", 10), text("KatasterNr", 25),
             text("FlurNummer", 10), text("Flurstuecksnummer", 10), flt("FlaecheNutzart"),
             text("EigentuemerID", 10), text("Gemarkung", 20), text("NutzArt", 10),
             text("NutzArtText", 60), text("Lage", 50), text("Strasse", 50), text("HSNr", 10)},
            columnIndexes({"KATASTERNR", "EIGENTUEMERID"})};
}

// Returns the first table whose name matches without regard to case. The reference points into the
// vector passed in, which for every caller here is a function-local static. folderLabel is used
// only in the error text.
const TableDef& findIn(const std::vector<TableDef>& tables, const QString& name,
                       const QString& folderLabel)
{
    for (const TableDef& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    throw db::Error(db::ErrorCode::TableMissing,
                    QStringLiteral("Die Tabelle „%1“ gehört nicht zum %2.").arg(name, folderLabel));
}

} // namespace

const std::vector<TableDef>& dataFolderTables()
{
    // Built once, on the first call, and C++ makes that initialisation thread-safe. Later calls
    // return the same vector.
    static const std::vector<TableDef> tables = [] {
        // Flur and Besitzer are built once and shared, so the columns copied into versammlung and
        // BesitzerBrief match the listed definitions exactly.
        const TableDef flurDef = flur();
        const TableDef besitzerDef = besitzer();
        std::vector<TableDef> v = {
            jagd(), besitzerDef, flurDef, ownerLinks(), nutzart(), lage(), plz(),
            bank(), blz(), buchung(), kategori(), oberkat(), empf(), periode(), jaeger(),
            flurprot(), doc(), video(), menu(), dtaJagd(), stamm(),
            linkTable("Rechnen"), zahlung(), zahlFehler(), versammlung(flurDef),
            besitzerBrief(besitzerDef), abgleich(),
        };
        // The report templates come last, moved out of the temporary vector.
        for (TableDef& t : reportTables())
            v.push_back(std::move(t));
        return v;
    }();
    return tables;
}

const TableDef& tableDef(const QString& name)
{
    // Throws TableMissing when the name is not among the data folder's tables.
    return findIn(dataFolderTables(), name, QStringLiteral("Datenordner"));
}

const std::vector<TableDef>& cadastreTables()
{
    // Built on first use and kept for the program's lifetime.
    static const std::vector<TableDef> tables = buildCadastre();
    return tables;
}

const TableDef& cadastreTableDef(const QString& name)
{
    return findIn(cadastreTables(), name, QStringLiteral("Verzeichnis der Katasterdaten"));
}

const std::vector<TableDef>& extractTables()
{
    // Reuses the full Besitzer definition, while FlurBesitzer here lacks the IDFLURBESITZER index
    // that the data folder's copy has.
    static const std::vector<TableDef> tables = {extractImport(), besitzer(),
                                                  linkTable("FlurBesitzer")};
    return tables;
}

const TableDef& extractTableDef(const QString& name)
{
    // Same lookup over the three extract tables, with its own folder label in the error.
    return findIn(extractTables(), name, QStringLiteral("Katasterauszug"));
}

} // namespace data
