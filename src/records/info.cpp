/*
 * Shows one help memo of the settings record in a read-only, modeless rich-text view, with a
 * button that edits it in a separate modal rich-text dialog. showMemo must run first: it records
 * the memo name and binds the view, and the edit button does nothing until then. Accepted edits
 * are saved through storeHelpText.
 */
#include "records/info.h"

#include "records/datamodule.h"
#include "db/types.h"
#include "records/helptext.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace records {

THilfeForm::THilfeForm(DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm_(dm)
{
    setObjectName(QStringLiteral("HilfeForm"));
    setWindowTitle(QStringLiteral("Hegemark - Informationen zur Bedienung"));
    setModal(false);

    wwDBRichEdit1 = new ui::DBRichEdit(this);
    wwDBRichEdit1->setObjectName(QStringLiteral("wwDBRichEdit1"));
    // The view itself never writes; every change goes through the edit dialog and storeHelpText.
    wwDBRichEdit1->link().setReadOnly(true);
    wwDBRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    LMDSpeedButton2 = new QPushButton(QStringLiteral("Bearbeiten"), this);
    LMDSpeedButton2->setObjectName(QStringLiteral("LMDSpeedButton2"));
    LMDSpeedButton1 = new QPushButton(QStringLiteral("Schliessen"), this);
    LMDSpeedButton1->setObjectName(QStringLiteral("LMDSpeedButton1"));
    // Neither button becomes the default when focused, so Enter does not press them by itself.
    for (QPushButton* b : {LMDSpeedButton1, LMDSpeedButton2})
        b->setAutoDefault(false);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &THilfeForm::LMDSpeedButton2Click);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &THilfeForm::LMDSpeedButton1Click);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LMDSpeedButton2);
    bottom->addStretch();
    bottom->addWidget(LMDSpeedButton1);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(wwDBRichEdit1, 1);
    lay->addLayout(bottom);
    resize(640, 520);
}

void THilfeForm::showMemo(const QString& memo)
{
    // Unlike helpText, an unknown name is ignored here without an error, and memo_ and the binding
    // keep their previous values.
    if (!isHelpMemo(memo))
        return;
    memo_ = memo;
    wwDBRichEdit1->link().bind(dm_.STAMM_DS, memo);
    show();
    raise();
    activateWindow();
}

void THilfeForm::LMDSpeedButton2Click()
{
    // Empty until showMemo has accepted a name.
    if (memo_.isEmpty())
        return;
    QDialog editor(this);
    editor.setWindowTitle(QStringLiteral("Hegemark - Informationen bearbeiten"));
    auto* text = new QTextEdit(&editor);
    text->setAcceptRichText(true);
    // The editor starts from the view's HTML, so a memo still stored as plain text is saved back
    // as HTML.
    text->setHtml(wwDBRichEdit1->toHtml());
    auto* box = new QDialogButtonBox(&editor);
    box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    auto* lay = new QVBoxLayout(&editor);
    lay->addWidget(text, 1);
    lay->addWidget(box);
    editor.resize(size());
    // When editHook is set, it replaces the modal exec and its result decides whether the text is
    // stored.
    const bool ok = editHook ? editHook(*text) : editor.exec() == QDialog::Accepted;
    if (!ok)
        return;
    try {
        storeHelpText(dm_, memo_, text->toHtml());
    } catch (const db::Error& e) {
        // A failed store is shown in a message box instead of being passed to the caller.
        ui::dialogs().error(e.message());
    }
}

void THilfeForm::LMDSpeedButton1Click() { close(); }

} // namespace records
