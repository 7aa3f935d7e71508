/*
 * A modal dialog that asks for the start-up password. It checks the entry against the hash in the
 * current STAMM_TT record. The outcome is recorded in the ShutdownRequested global: "N" after a
 * correct password, and "J" whenever the dialog is rejected.
 */
#include "records/passwort.h"

#include "records/datamodule.h"
#include "records/globals.h"
#include "records/password.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

TPasswortForm::TPasswortForm(DataModule* dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
    , dm_(dm)
{
    setObjectName(QStringLiteral("PasswortForm"));
    setWindowTitle(QStringLiteral("Hegemark - Zugriffschutz"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("Passwort"), this);
    cxMaskEdit1 = new QLineEdit(this);
    cxMaskEdit1->setObjectName(QStringLiteral("cxMaskEdit1"));
    cxMaskEdit1->setEchoMode(QLineEdit::Password);
    label->setBuddy(cxMaskEdit1);

    cxButton1 = new QPushButton(QStringLiteral("OK"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    // OK is the default button, so Enter in the field checks the password. Abbruch is not
    // auto-default, so it never takes Enter.
    cxButton1->setDefault(true);
    cxButton2 = new QPushButton(QStringLiteral("&Abbruch"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(cxMaskEdit1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(row);
    lay->addSpacing(8);
    lay->addLayout(buttons);
    setMinimumWidth(320);

    connect(cxButton1, &QPushButton::clicked, this, &TPasswortForm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TPasswortForm::cxButton2Click);
}

void TPasswortForm::cxButton1Click()
{
    // The hash is read from the record current in STAMM_TT. An empty or malformed value matches no
    // password, so the dialog then cannot be accepted.
    const QString stored = dm_->STAMM_TT->fieldByName(QStringLiteral("Registrierung")).asString();
    if (checkPassword(cxMaskEdit1->text(), stored)) {
        globals().ShutdownRequested = QStringLiteral("N");
        // The entry is cleared on both exits so the typed password does not remain in the widget.
        cxMaskEdit1->clear();
        accept();
        return;
    }
    ui::dialogs().info(QStringLiteral("Passwort falsch ! Bitte versuchen Sie es noch einmal !"));
    // After a wrong entry the dialog stays open with the text selected, ready to be typed over.
    cxMaskEdit1->selectAll();
    cxMaskEdit1->setFocus();
}

void TPasswortForm::cxButton2Click()
{
    reject();
}

// Escape and the window's close button also end in reject(), so every way out without a correct
// password sets ShutdownRequested to "J".
void TPasswortForm::reject()
{
    globals().ShutdownRequested = QStringLiteral("J");
    cxMaskEdit1->clear();
    QDialog::reject();
}

} // namespace records

