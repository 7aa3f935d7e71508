#pragma once
// The assembly's prints without a window: protocol, detailed evaluation, letters, labels,
// ballots and the attendance sheet of one owner, each from its template in the program
// folder, with the data prepared as the command asks and every view and filter put back
// afterwards, also when the template can't be loaded.
#include "exporting/tablewriter.h"
#include "report/report.h"

#include <QString>
#include <memory>

class QWidget;

namespace assembly {

class Assembly;

enum class Print {
    Protokoll,   // "VersProtokoll.rtm"
    Detail,      // "VersDetail.rtm"
    Brief,       // "Anschreiben.rtm" to the current owner
    Briefe,      // "Anschreiben.rtm" to every owner of the list (its filter applies)
    Etikett2x8,  // "ET2x8.rtm"
    Etikett3x5,  // "ET3x5.rtm"
    Stimmzettel, // "Stimmzettel.rtm", see BallotMode
    Ansicht,     // "VersAnsicht.rtm": the owner shown in the attendance dialog
};

enum class BallotMode { Einzeln, Anwesend, Alle };

// The data formats of both exports of the owner list, whatever the machine's settings:
// dates "3.3.1950", numbers "1.234,5", money "1.234,50 €", "Wahr"/"Falsch".
exporting::DataFormats ownerExportFormats();

// The ballot drop-down's texts, in its order.
QString ballotModeText(BallotMode m);
// The mode a text of the drop-down stands for; any other text prints all.
BallotMode ballotModeOf(const QString& text);

class Prints {
public:
    explicit Prints(Assembly& a);
    ~Prints();

    report::Report& report() { return *report_; }
    // The template file of P in the templates folder.
    static QString templateName(Print p);
    QString templateFile(Print p) const;
    // Where the templates are read from; the program folder unless set.
    void setTemplateFolder(const QString& folder) { folder_ = folder; }
    // Where a template missing in that folder is taken from (the headless driver's own
    // program folder); none unless set.
    void setFallbackFolder(const QString& folder) { fallback_ = folder; }

    // "Anwesende": the protocol and the detailed evaluation print present owners only.
    bool presentOnly = false;
    BallotMode ballotMode = BallotMode::Einzeln;
    bool ballotPreview = true;

    // Prints P to the device its template sets (ballots: preview or printer). Raises
    // report::Error naming the file when the template can't be loaded. False when there
    // was nothing to print or the user cancelled.
    bool print(Print p);
    // The same into FILE (PDF, HTML, RTF, XLSX, PNG by its extension); returns the pages
    // written, 0 when there was nothing to print.
    int printToFile(Print p, const QString& file);
    // Opens the designer on P's template ("Hegemark", 600 × 400).
    void design(Print p, QWidget* parent = nullptr);

    // False when the command has no owner to work on (letter or ballot to the current owner).
    bool canPrint(Print p) const;

private:
    class Prepared;
    template <class Run>
    auto run(Print p, Run&& body);

    Assembly& a_;
    std::unique_ptr<report::Report> report_;
    QString folder_;
    QString fallback_;
};

} // namespace assembly
