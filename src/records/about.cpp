/*
 * Builds a modal dialog that shows the program name in a doubled bold font, the version text, a
 * short description, the data folder and one OK button. The folder label is the only part filled
 * later. The constructor fills it once through refresh(), and showEvent fills it again each time
 * the dialog appears, so a reused box shows the current ProgramFolder.
 */
#include "records/about.h"

#include "records/globals.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Hegemark - Version"));
    // Clears the context-help hint, so the title bar shows no help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 16);
    lay->setSpacing(8);

    auto* name = new QLabel(QStringLiteral("Hegemark"), this);
    name->setObjectName(QStringLiteral("programName"));
    QFont f = name->font();
    f.setBold(true);
    // Doubles whatever point size the label inherits; for example, a 9 pt default becomes 18 pt.
    f.setPointSizeF(f.pointSizeF() * 2);
    name->setFont(f);
    lay->addWidget(name);

    auto* version = new QLabel(versionText(), this);
    version->setObjectName(QStringLiteral("version"));
    lay->addWidget(version);

    auto* text = new QLabel(QStringLiteral("Verwaltung von Jagdgenossenschaften: Eigentümer, Flurstücke, "
                                           "Jagdpacht und Auszahlung, Genossenschaftsversammlungen, "
                                           "Dokumente und Karten."),
                            this);
    text->setWordWrap(true);
    lay->addWidget(text);

    folder_ = new QLabel(this);
    folder_->setObjectName(QStringLiteral("dataFolder"));
    // The path can be selected and copied but not edited.
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setWordWrap(true);
    lay->addWidget(folder_);
    // The stretch takes any extra height, which keeps the button row at the bottom.
    lay->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);

    refresh();
    setMinimumWidth(420);
}

void AboutBox::refresh()
{
    // On Windows the separators become backslashes; for example, "C:/Daten" is shown as
    // "C:\Daten".
    folder_->setText(QStringLiteral("Datenordner: ") + QDir::toNativeSeparators(globals().ProgramFolder));
}

void AboutBox::showEvent(QShowEvent* e)
{
    // The text is set before the base class shows the dialog, so the old folder never appears.
    refresh();
    QDialog::showEvent(e);
}

} // namespace records
