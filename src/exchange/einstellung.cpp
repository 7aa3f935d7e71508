/*
 * Builds the settings dialog: three tab pages of grouped buttons and masked password edits, each
 * button wired to a handler that hands the work to commands_. The order in the constructor
 * matters: buildWindow creates every button through the page builders before its connect calls use
 * them, and the progress callback is installed after commands_.guardPasswordSwitch. The cadastre
 * import and reconciliation buttons depend on the canOpen and open callbacks, which are asked each
 * time the dialog is shown and again on each click.
 */
#include "exchange/einstellung.h"

#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "ui/buttons.h"
#include "ui/dbeditors.h"
#include "ui/placement.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

namespace exchange {

namespace {

using ui::button;

// A group with an explaining caption and its "Starten" button on the right.
QGroupBox* startGroup(QWidget* parent, const QString& title, QPushButton* start)
{
    // The caption carries the explanation; the stretch before the button pushes it to the group's
    // right edge.
    auto* g = new QGroupBox(title, parent);
    auto* lay = new QHBoxLayout(g);
    lay->addStretch();
    lay->addWidget(start);
    return g;
}

// A command of a page of commands: its button, the button's name and the group's title.
struct Start {
    // Address of the member pointer that startPage fills with the created button.
    QPushButton** button;
    const char* name;
    QString title;
};

// A page of commands, each a "Starten" button in a group under the command's title.
QWidget* startPage(const char* name, const std::vector<Start>& starts)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    // Every button is created and stored through its member pointer before any layout is built, so
    // once startPage returns each listed member is non-null; the connects in buildWindow rely on
    // that.
    for (const Start& s : starts)
        *s.button = button(page, s.name, QStringLiteral("Starten"));
    auto* lay = new QVBoxLayout(page);
    for (const Start& s : starts)
        lay->addWidget(startGroup(page, s.title, *s.button));
    lay->addStretch();
    return page;
}

// A MAXLENGTH of 0 or less leaves Qt's default length limit in place.
QLineEdit* masked(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// "Passwort" and "Wiederholung" with their edits in rows ROW and ROW + 1 of GRID.
void passwordRows(QGridLayout* grid, int row, QLineEdit* first, QLineEdit* second)
{
    // ROW is incremented inside the loop, so "Passwort" lands in ROW and "Wiederholung" in ROW +
    // 1, captions in column 0 and edits in column 1; each label is the buddy of its edit and
    // shares the edit's parent.
    for (auto [caption, edit] : {std::pair{"Passwort", first}, std::pair{"Wiederholung", second}}) {
        auto* label = new QLabel(QString::fromUtf8(caption), edit->parentWidget());
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1);
    }
}

} // namespace

// CustomizeWindowHint turns off the default decorations, so only the listed ones appear: title,
// system menu and close button.
TEinstellungForm::TEinstellungForm(records::DataModule& dm, std::function<bool(const QString&)> canOpen,
                                   std::function<void(const QString&)> open, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , dm_(dm)
    , commands_(dm)
    , canOpen_(std::move(canOpen))
    , open_(std::move(open))
{
    setObjectName(QStringLiteral("EinstellungForm"));
    setWindowTitle(QStringLiteral("Hegemark - Einstellungen"));
    setModal(true);
    buildWindow();
    commands_.guardPasswordSwitch();
    // Each value moves the bar, then pending events are processed except user input, so the bar
    // repaints during a long command while clicks and keys wait.
    commands_.onProgress = [this](int v) {
        LMDProgress1->setValue(v);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("EinstellungForm"));
}

void TEinstellungForm::buildWindow()
{
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxTabSheet1 = buildBackupPage();
    cxTabSheet3 = buildTakeoverPage();
    cxTabSheet4 = buildChecksPage();
    cxPageControl1->addTab(cxTabSheet1, QStringLiteral("Datensicherung und Zugriffsschutz"));
    cxPageControl1->addTab(cxTabSheet3, QStringLiteral("Datenübername / -pflege"));
    cxPageControl1->addTab(cxTabSheet4, QStringLiteral("Prüffunktionen"));
    // The takeover page is shown first, although it is the second tab.
    cxPageControl1->setCurrentWidget(cxTabSheet3);

    LMDProgress1 = new QProgressBar(this);
    LMDProgress1->setObjectName(QStringLiteral("LMDProgress1"));
    LMDProgress1->setRange(0, 100);
    LMDProgress1->setTextVisible(true);
    // Hidden until a takeover from version 3.x starts; cxButton1Click makes it visible.
    LMDProgress1->setVisible(false);
    cxButton2 = button(this, "cxButton2", QStringLiteral("Fenster schliessen"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LMDProgress1, 1);
    bottom->addStretch();
    bottom->addWidget(cxButton2);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cxPageControl1, 1);
    lay->addLayout(bottom);
    resize(620, 520);

    // These connects must follow the page builders above, which set every button pointer; a
    // pointer still null here would leave its button unconnected.
    connect(cxButton1, &QPushButton::clicked, this, &TEinstellungForm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TEinstellungForm::cxButton2Click);
    connect(cxButton4, &QPushButton::clicked, this, &TEinstellungForm::cxButton4Click);
    connect(cxButton5, &QPushButton::clicked, this, &TEinstellungForm::cxButton5Click);
    connect(cxButton6, &QPushButton::clicked, this, &TEinstellungForm::cxButton6Click);
    connect(cxButton7, &QPushButton::clicked, this, &TEinstellungForm::cxButton7Click);
    connect(cxButton9, &QPushButton::clicked, this, &TEinstellungForm::cxButton9Click);
    connect(cxButton10, &QPushButton::clicked, this, &TEinstellungForm::cxButton10Click);
    connect(cxButton11, &QPushButton::clicked, this, &TEinstellungForm::cxButton11Click);
    connect(cxButton12, &QPushButton::clicked, this, &TEinstellungForm::cxButton12Click);
    connect(cxButton13, &QPushButton::clicked, this, &TEinstellungForm::cxButton13Click);
    connect(btTakeoverPassword, &QPushButton::clicked, this, &TEinstellungForm::takeoverPasswordClick);
}

QWidget* TEinstellungForm::buildBackupPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet1"));

    auto* backup = new QGroupBox(QStringLiteral("Datensicherung"), page);
    // The backup password has no length limit of its own; the start-up password edits below are
    // limited to 20 characters.
    Edit1 = masked(backup, "Edit1", 0);
    cxButton4 = button(backup, "cxButton4", QStringLiteral("Datensicherung durchführen"));
    cxButton4->setToolTip(QStringLiteral("Sichert alle Bestandsdaten von Hegemark in kompimierter Form"));
    auto* b = new QGridLayout(backup);
    auto* info = new QLabel(QStringLiteral("Hegemark sichert alle Bestandsdaten im (passwortgeschützeten) ZIP-Format."), backup);
    info->setWordWrap(true);
    b->addWidget(info, 0, 0, 1, 2);
    b->addWidget(new QLabel(QStringLiteral("Passwort (optional)"), backup), 1, 0);
    b->addWidget(Edit1, 2, 0);
    b->addWidget(cxButton4, 2, 1);
    b->setColumnStretch(0, 1);

    auto* guard = new QGroupBox(QStringLiteral("Zugriffsschutz"), page);
    cxMaskEdit1 = masked(guard, "cxMaskEdit1", 20);
    cxMaskEdit2 = masked(guard, "cxMaskEdit2", 20);
    auto* check = new ui::DBCheckBox(QStringLiteral("Passwort vor dem Programmstart abfragen."), guard);
    check->setObjectName(QStringLiteral("cxDBCheckBox1"));
    // Bound to the field "Passwort" of STAMM_DS, so the check box's state goes to the data
    // directly, not through cxButton5.
    check->link().bind(dm_.STAMM_DS, QStringLiteral("Passwort"));
    cxDBCheckBox1 = check;
    cxButton5 = button(guard, "cxButton5", QStringLiteral("Übernehmen"));
    auto* g = new QGridLayout(guard);
    g->addWidget(new QLabel(QStringLiteral("Zugriffschutz durch Passwortabfrage beim Programmstart"), guard), 0, 0, 1, 3);
    // The edits fill rows 1 and 2, so cxButton5 sits in column 2 beside "Wiederholung".
    passwordRows(g, 1, cxMaskEdit1, cxMaskEdit2);
    g->addWidget(cxButton5, 2, 2);
    g->addWidget(cxDBCheckBox1, 3, 0, 1, 3);
    g->setColumnStretch(1, 1);

    // The password that "Datenübernahme von Hegemark" asks for.
    auto* takeover = new QGroupBox(QStringLiteral("Passwort für die Datenübernahme von Hegemark"), page);
    edTakeover1 = masked(takeover, "edTakeover1", 0);
    edTakeover2 = masked(takeover, "edTakeover2", 0);
    btTakeoverPassword = button(takeover, "btTakeoverPassword", QStringLiteral("Übernehmen"));
    auto* t = new QGridLayout(takeover);
    // Rows 0 and 1 here; btTakeoverPassword shares row 1 with "Wiederholung".
    passwordRows(t, 0, edTakeover1, edTakeover2);
    t->addWidget(btTakeoverPassword, 1, 2);
    t->setColumnStretch(1, 1);

    auto* lay = new QVBoxLayout(page);
    lay->addWidget(backup);
    lay->addWidget(guard);
    lay->addWidget(takeover);
    lay->addStretch();
    return page;
}

QWidget* TEinstellungForm::buildTakeoverPage()
{
    // Groups appear top to bottom in the order of this list, with their titles exactly as written.
    return startPage("cxTabSheet3", {{&cxButton7, "cxButton7", QStringLiteral("Alle Daten löschen")},
                                     {&cxButton1, "cxButton1", QStringLiteral("Datenübernahme von Version 3.x")},
                                     {&cxButton6, "cxButton6", QStringLiteral("Datebnübernahme ALB / Flurblick")},
                                     {&cxButton12, "cxButton12", QStringLiteral("Datenübernahme von Hegemark")},
                                     {&cxButton13, "cxButton13", QStringLiteral("Datebnübernahme ALKIS-Excel-Import")}});
}

QWidget* TEinstellungForm::buildChecksPage()
{
    return startPage("cxTabSheet4", {{&cxButton9, "cxButton9", QStringLiteral("MASTER Datensätze prüfen")},
                                     {&cxButton10, "cxButton10", QStringLiteral("ALB Datenabgleich")},
                                     {&cxButton11, "cxButton11", QStringLiteral("Flurstücksnenner aus ALB Daten auslesen")}});
}

void TEinstellungForm::showEvent(QShowEvent* e)
{
    // The cadastre import and the reconciliation can be opened once their windows exist.
    cxButton6->setEnabled(canOpen_ && canOpen_(QStringLiteral("ALBForm")));
    cxButton10->setEnabled(canOpen_ && canOpen_(QStringLiteral("AbgleichForm")));
    QDialog::showEvent(e);
}

void TEinstellungForm::cxButton4Click()
{
    commands_.backup(Edit1->text());
    // The main window's status line shows the new date at once.
    if (records::HauptForm)
        records::HauptForm->showBackupDate();
}

void TEinstellungForm::cxButton5Click()
{
    // The edits are cleared only when storeStartPassword reports success, so a refused entry keeps
    // the typed text.
    if (!commands_.storeStartPassword(cxMaskEdit1->text(), cxMaskEdit2->text()))
        return;
    cxMaskEdit1->clear();
    cxMaskEdit2->clear();
}

void TEinstellungForm::takeoverPasswordClick()
{
    // As with the start-up password, the edits are cleared only after a successful store.
    if (!commands_.storeTakeoverPassword(edTakeover1->text(), edTakeover2->text()))
        return;
    edTakeover1->clear();
    edTakeover2->clear();
}

void TEinstellungForm::cxButton7Click()
{
    commands_.deleteAllData();
}

void TEinstellungForm::cxButton1Click()
{
    // The bar is made visible before the takeover runs, so the onProgress updates it receives can
    // be seen.
    LMDProgress1->setVisible(true);
    commands_.takeoverPredecessor();
}

void TEinstellungForm::cxButton6Click()
{
    // Checked again at click time; open_ is called only when canOpen_ answers true.
    if (canOpen_ && canOpen_(QStringLiteral("ALBForm")))
        open_(QStringLiteral("ALBForm"));
}

void TEinstellungForm::cxButton12Click()
{
    commands_.takeoverFolder();
}

void TEinstellungForm::cxButton13Click()
{
    commands_.takeoverExtract();
}

void TEinstellungForm::cxButton9Click()
{
    commands_.checkMasterLinks();
}

void TEinstellungForm::cxButton10Click()
{
    // Same check as for the cadastre import, with the name "AbgleichForm".
    if (canOpen_ && canOpen_(QStringLiteral("AbgleichForm")))
        open_(QStringLiteral("AbgleichForm"));
}

void TEinstellungForm::cxButton11Click()
{
    commands_.fillDenominators();
}

void TEinstellungForm::cxButton2Click()
{
    close();
}

} // namespace exchange
