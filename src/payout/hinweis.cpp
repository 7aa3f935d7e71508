/*
 * Builds the modal SEPA hint dialog: a bold heading, a read-only text box filled from hintText(),
 * and a right-aligned close button. hintText() assembles the fixed lines on each call. The
 * constructor stacks the widgets top to bottom and wires the button to LMDSpeedButton7Click, which
 * closes the dialog.
 */
#include "payout/hinweis.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace payout {

// The empty QString entries in the list become blank lines after the join, so they separate the
// paragraphs of the hint.
QString THinweisForm::hintText()
{
    const QStringList lines = {
        QStringLiteral("Im SEPA Verfahren sind folgende Zeichen erlaubt:"),
        QString(),
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\":?,- +.()/<>="),
        QString(),
        QStringLiteral("Enthält die SEPA Datei Zeichen die NICHT erlaubt sind, wird die SEPA Datei NICHT ausgeführt."),
        QStringLiteral("Umlaute ( äüöß ) sind demnach NICHT erlaubt, werden aber vom Programm automatisch ersetzt."),
        QString(),
        QString(151, u'-'),
        QStringLiteral("Hinweis zur Berechnung der IBAN / BIC durch Hegemark:"),
        QString(),
        QStringLiteral("Folgende Banken haben abweichende Regeln zur Berechnung der IBAN / BIC. "),
        QString(),
        QStringLiteral("- Commerzbank AG ( mit ehemaliger Dresdner Bank AG und Töchter )"),
        QStringLiteral("- BHF Bank"),
        QStringLiteral("- Deutsche Bank AG"),
        QStringLiteral("- UniCredit Bank AG"),
        QStringLiteral("- Oldenburgische Landesbank AG"),
        QStringLiteral("- SEB Bank"),
        QString(),
        QStringLiteral("Sollen Zahlungen an diese Bank gehen, müssen die IBAN und BIC kontrolliert werden. "),
        QString(),
        QStringLiteral("Alle anderen Banken verwenden die Standard IBAN / BIC Berechnung. "),
        QString(),
        QStringLiteral("In jedem Fall ist eine Gewährleistung für die korrekte Umrechnung "),
        QStringLiteral("der IBAN / BIC ausgeschlossen und kann nur vom jeweiligen Kreditinstitut"),
        QStringLiteral("gegeben werden. "),
        QString(),
        QStringLiteral("Online können IBAN / BIC z.B. unter https://www.iban-rechner.de berechnet werden !"),
    };
    // join puts the newline only between entries, so the text has no trailing newline.
    return lines.join(u'\n');
}

// CustomizeWindowHint switches off the default decorations, so the title bar gets only what is
// listed here: title, system menu and close button, without minimize or maximize.
THinweisForm::THinweisForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HinweisForm"));
    setWindowTitle(QStringLiteral("Hinweis zur SEPA Zahlung"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    heading = new QLabel(QStringLiteral("Hinweis zur SEPA Zahlung"), this);
    QFont f = heading->font();
    f.setBold(true);
    // The heading is scaled from the label's inherited size, for example 10 pt becomes 13 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    heading->setFont(f);
    lay->addWidget(heading);
    text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("Memo1"));
    text->setReadOnly(true);
    // With no wrapping and both scroll bars always shown, each hint line stays on one line. That
    // includes the 151-dash rule, and long lines scroll sideways instead of breaking.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setPlainText(hintText());
    // Stretch factor 1 gives the text box all extra height when the dialog is resized, while the
    // heading and the button row keep their size.
    lay->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    // The stretch in front of the button pushes it to the right edge of the row.
    row->addStretch();
    LMDSpeedButton7 = new QPushButton(QStringLiteral("Schliessen"), this);
    LMDSpeedButton7->setObjectName(QStringLiteral("LMDSpeedButton7"));
    connect(LMDSpeedButton7, &QPushButton::clicked, this, [this] { LMDSpeedButton7Click(); });
    row->addWidget(LMDSpeedButton7);
    lay->addLayout(row);
    // This is only the starting size in pixels; the layout still lets the user resize the dialog.
    resize(760, 520);
}

} // namespace payout
