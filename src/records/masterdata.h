#pragma once
// The lists of the master-data window without any widget: new rows with their key rules,
// deletions with their guards and questions, the land-use synchronisation of all parcels,
// the rebuild of the bank list from the bank-code directory, and the posts on closing.
// Everything works on the data module's datasets; questions and messages go through
// ui::dialogs(). The window, hegemark-run and the tests call it alike.
#include <QString>
#include <QStringList>

namespace db {
class DataSource;
class Table;
}

namespace records {

class DataModule;

// The seven lists, in the order of the window's pages.
enum class MasterList { Haushaltsstellen, Kategorien, Empfaenger, Nutzungsarten, Banken, Lagen, Postleitzahlen };

class MasterData {
public:
    explicit MasterData(DataModule& dm);

    db::Table& table(MasterList list) const;
    db::DataSource* source(MasterList list) const;
    // The list of a table name ("Oberkat", "Kategori", "Empf", "Nutzart", "Bank", "Lage",
    // "plz"; without regard to case); false when there is none.
    static bool listOf(const QString& tableName, MasterList* list);
    static QString tableName(MasterList list);

    // "Neu": appends a row and posts it at once; budget lines and categories take the text
    // of their counter as their number, payees the first free number from 10000, land-use
    // types start with both flags set and an empty number.
    void newRow(MasterList list);
    // "Löschen": asks and deletes the current row; the guards of budget lines, payees and
    // banks refuse with an info. Nothing on an empty list. True when a row was deleted.
    bool deleteRow(MasterList list);

    // "Starten": after two questions every parcel whose land-use type is known gets its
    // huntable and lease flags from it, in one transaction. True when done.
    bool syncLandUse();
    // "Button1": Bank.ADT becomes a copy of the bank-code directory, in one transaction.
    // An empty directory leaves the banks as they are. True when done.
    bool rebuildBanks();

    // Closing: pending edits are posted in the fixed order. A post the engine refuses is
    // shown; the list of that page is returned in *FAILED and false.
    bool postPending(MasterList* failed);

    // The first payee number from 10000 upwards that no payee holds.
    QString freePayeeNumber() const;

private:
    DataModule& dm_;
};

} // namespace records
