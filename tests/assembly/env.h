/*
 * Builds a temporary data folder for each test, writes cooperatives, owners and parcels straight
 * through db::Table, and then opens the data module and the assembly on that folder. Writing
 * happens through separate connections, so every row has to be in place before open() loads the
 * module. prepare() chooses cooperatives and queues a Yes answer for the takeover through the
 * scripted dialogs. The reading helpers return row texts, Stamm fields and a folder hash, so tests
 * can compare state before and after a step.
 */
#pragma once
// A small data folder for the assembly: cooperatives, owners and parcels written by hand, the
// data module opened as the program opens it, and the assembly on it with scripted dialogs.
#include "records/fixture.h"

#include "assembly/assembly.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

// Lets googletest print a QString in failure messages as quoted text instead of as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace assembly_test {

using Values = std::initializer_list<std::pair<const char*, QVariant>>;

// Members are destroyed in reverse order: the assembly goes first, then the data module, and the
// temporary folder last.
struct Env {
    QTemporaryDir dir;
    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    std::unique_ptr<assembly::Assembly> a;

    Env()
    {
        testing_support::freshProcess();
        // The folder gets its data layout here, so insert() and owner() can open their tables
        // right away.
        data::createDataFolder(dir.path());
    }
    QString folder() const { return dir.path(); }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Opens the data module and the assembly (after the rows were written).
    assembly::Assembly& open()
    {
        records::openDataFolder(dm, dir.path());
        a = std::make_unique<assembly::Assembly>(dm);
        a->openWorking();
        return *a;
    }

    // Each call opens its own connection to the folder and appends and posts exactly one row.
    void insert(const QString& table, Values values)
    {
        db::Connection c;
        c.open(dir.path());
        db::Table t(&c, table);
        t.open();
        t.append();
        for (const auto& [f, v] : values)
            t.fieldByName(QString::fromLatin1(f)).setValue(v);
        t.post();
    }
    void coop(const QString& id, const QString& name) { insert("Jagd", {{"IDJagd", id}, {"Name", name}, {"DTA", "N"}}); }
    void owner(const QString& id, const QString& name, const QString& vorname, Values more = {})
    {
        db::Connection c;
        c.open(dir.path());
        db::Table t(&c, QStringLiteral("Besitzer"));
        t.open();
        t.append();
        t.fieldByName("IDBesitzer").setAsString(id);
        t.fieldByName("Name").setAsString(name);
        t.fieldByName("Vorname").setAsString(vorname);
        // NameLang is built from the two names, for example "Meier, Anna"; with an empty first
        // name, as for 10003, it is just the name.
        t.fieldByName("NameLang").setAsString(vorname.isEmpty() ? name : name + ", " + vorname);
        for (const auto& [f, v] : more)
            t.fieldByName(QString::fromLatin1(f)).setValue(v);
        t.post();
    }
    void parcel(const QString& id, const QString& coop, const QString& owner, double size, bool entitled,
                bool huntable = false)
    {
        // Every parcel gets the same Gemarkung, and huntable is false unless it is given.
        insert("Flur", {{"IDFlur", id}, {"IDJagd", coop}, {"IDBesitzer", owner}, {"FlurGroesse", size},
                        {"Pachtberechtigt", entitled}, {"Jagdbar", huntable}, {"Gemarkung", "Feld"}});
    }

    // The standard fixture: cooperative 101 with six owners' parcels (one owner unknown, two
    // parcels without owner), 102 beside it, and cooperatives whose keys hold filter characters.
    void standard()
    {
        coop("101", "Nordheim");
        coop("102", "Südheim");
        // The keys "1*" and "10\"2" hold a wildcard and a quote, so a prefix or pattern lookup for
        // 101 or 102 would meet them too.
        coop("1*", "Stern");
        coop("10\"2", "Zoll");
        coop("103", "Groß");
        owner("10001", "Meier", "Anna", {{"Anrede", "Frau"}, {"Strasse", "Weg 1"}, {"Plz", "01067"}, {"Ort", "Dresden"}});
        owner("10002", "Huber", "Karl", {{"Anrede", "Herrn"}, {"Zusatzbezeichnung", "c/o Amt"}, {"Strasse", "Platz 2"},
                                          {"Plz", "80331"}, {"Ort", "München"}});
        owner("10003", "Gemeinde Au", "", {{"Strasse", "Markt 3"}, {"Plz", "12345"}, {"Ort", "Au"}});
        owner("10004", QString(25, 'N'), QString(25, 'V'));
        parcel("20001", "101", "10001", 1000, true, true);
        parcel("20002", "101", "10001", 2500, true);
        parcel("20003", "101", "10001", 0, true);
        parcel("20004", "101", "10002", 500, false, true);
        parcel("20005", "101", "10002", 700, true);
        parcel("20006", "101", "10003", 300, true);
        parcel("20007", "101", "10004", 200, true);
        // Owner 99999 has no Besitzer row, and 20009 and 20010 have an empty owner. With them,
        // 101's entitled parcels come to the six owners and 5375 m² that the attendance test
        // expects.
        parcel("20008", "101", "99999", 100, true);
        parcel("20009", "101", "", 50, true);
        parcel("20010", "101", "", 25, true);
        // The parcels of 10001, 10003 and 10004 in other cooperatives must stay out of 101's
        // figures.
        parcel("20011", "102", "10001", 9999, true, true);
        parcel("20012", "1*", "10003", 11, true);
        parcel("20013", "10\"2", "10004", 13, true);
        parcel("20014", "103", "10004", 123456, false);
        // A co-owner link: no row of its own.
        insert("FlurBesitzer", {{"IDFlur", "20001"}, {"IDBesitzer", "10004"}, {"IDJagd", "101"}, {"Master", false}});
    }

    // Chooses KEYS and runs "Übernehmen" with the answer Yes.
    // The standard rows, the assembly opened and prepared for the cooperatives KEYS.
    bool standardPrepared(const QStringList& keys)
    {
        standard();
        open();
        return prepare(keys);
    }

    bool prepare(const QStringList& keys)
    {
        // The selection is reset so that each prepare starts with no cooperative chosen. A key
        // that takeCooperative refuses returns false before any answer is queued or the takeover
        // runs.
        a->resetSelection();
        for (const QString& k : keys)
            if (!a->takeCooperative(k))
                return false;
        dialogs.answerYes();
        return a->Uebernehmen();
    }

    db::Connection& conn() { return dm.connection(); }
    QStringList rows(const QString& sql) { return testing_support::rowTexts(conn(), sql); }
    QString value(const QString& sql)
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }
    double stamm(const char* field)
    {
        // The table is refreshed and moved to its first row so that the value read reflects the
        // latest write. Counts are returned through asFloat as well.
        db::Table& s = *a->STAMM_TT;
        s.refresh();
        s.first();
        return s.fieldByName(QString::fromLatin1(field)).asFloat();
    }
    QByteArray hash() { return testing_support::contentHash(folder()); }
};

} // namespace assembly_test
