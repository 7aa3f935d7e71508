#pragma once
// What the owner card and the owner picker do, without their windows: the card's list of the
// owner's parcels and the owner sheet printed from it, the salutation and postcode/town rules,
// and the picker's take-over, cancel and new owner. The windows (genosse.h, genossesuch.h) and
// the headless driver use these.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace db {
class DataSource;
class Query;
} // namespace db

namespace report {
class Report;
}

namespace records {

class DataModule;
class RecordOperations;

// The SQL of the card's parcel list: one row per link of the owner :Wert whose parcel exists
// and belongs to an existing cooperative; the cooperative's name comes as Name_1, the link's
// flag as Master_1.
QString ownerParcelSql();
// Closes LIST, sets the SQL and the current owner of DM as :Wert, opens it again.
void rebuildOwnerParcels(db::Query& list, DataModule& dm);

class OwnerCard : public QObject {
    Q_OBJECT
public:
    OwnerCard(DataModule& dm, RecordOperations& ops, QObject* parent = nullptr);
    ~OwnerCard() override;

    // The card's own query (named FLUR_TT, so that the main window finds it) and its source.
    db::Query* parcels() const { return list_; }
    db::DataSource* parcelsSource() const { return source_; }
    // Reads the list again for the current owner.
    void rebuild();

    // The card opens (FormCreate/FormActivate) or closes (FormClose): OwnerFormOpen, the list,
    // and on closing the owner posted when it is being edited.
    void FormActivate();
    void FormClose();

    // The letter salutation that goes with ANREDE: "Herrn" and "Frau" give theirs, any
    // other text keeps CURRENT.
    static QString letterSalutation(const QString& anrede, const QString& current);
    // The salutation box changed: Briefanrede follows by the rule above.
    void cxDBComboBox1PropertiesChange(const QString& anrede);
    // FIELD of the owner being edited changed: the display name ("Gesamtname") follows at once
    // when FIELD is one of its parts, as the post would build it.
    void nameFieldChanged(const QString& field);
    // A postcode (town) typed or chosen: the town (postcode) of the first row of the list
    // with it. Unknown texts are told and change nothing else. False when unknown.
    bool postcodeEntered(const QString& plz);
    bool townEntered(const QString& ort);
    // The same as the card's boxes run them: an unknown text also gets a new empty row of
    // the postcode list and OPENPOSTCODES (the master-data dialog on "Plz und Ort" with the
    // focus on the postcode), where the user fills the row in. Without a dialog to open no
    // row is added. False when unknown.
    bool postcodeTyped(const QString& plz, const std::function<void()>& openPostcodes);
    bool townTyped(const QString& ort, const std::function<void()>& openPostcodes);

    // The owner sheet ("besitzer.rtm" in the program folder) over the parcel list.
    report::Report& report() const { return *report_; }
    // "Drucken": loads the template and prints to the device it names.
    void LMDSpeedButton1Click();
    // The sheet of the current owner as a PDF file; false when there was nothing to print.
    bool printSheet(const QString& pdfFile);
    // "Druck bearbeiten": list rebuilt, template file set without loading, designer modal.
    void dxBarButton6Click(QWidget* parent);
    QString templateFile() const;

private:
    void addPostcodeRow(const std::function<void()>& openPostcodes);

    DataModule& dm_;
    RecordOperations& ops_;
    db::Query* list_;
    db::DataSource* source_;
    std::unique_ptr<report::Report> report_;
};

// The owner picker's commands on the owner table under the main window's filter.
class OwnerPicker {
public:
    OwnerPicker(DataModule& dm, RecordOperations& ops);
    // "Übernehmen" or a double click: the current owner is chosen (SelectedOwnerId,
    // TakeOverFlag "J"); false without a current owner (empty list: nothing is chosen).
    bool LMDSpeedButton2Click();
    // "Abbruch" and every other way of closing: TakeOverFlag "N".
    void LMDSpeedButton1Click();
    // "Neu": a new owner by the owner-key rule, then SHOWCARD (the owner card, modal); the
    // picker stays on the new owner, nothing is chosen yet.
    void LMDSpeedButton4Click(const std::function<void()>& showCard);

private:
    DataModule& dm_;
    RecordOperations& ops_;
};

} // namespace records
