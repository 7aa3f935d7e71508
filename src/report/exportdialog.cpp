/*
 * A three-page QWizard (format, columns, file) built on top of an ExportWizard. Each page starts
 * from the wizard's defaults, and request() reads the widgets back into an ExportRequest. The
 * export runs while the last page is validated, so an error keeps the dialog open on that page.
 * The row count is kept in written_, which execOn returns. Pages are added in order and get the
 * ids 0, 1 and 2, and validateCurrentPage depends on those numbers.
 */
#include "report/exportdialog.h"

#include "db/types.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

namespace report {

ExportWizardDialog::ExportWizardDialog(ExportWizard& wizard, QWidget* parent) : QWizard(parent), wizard_(wizard)
{
    setWindowTitle(QStringLiteral("Hegemark - Datenexport"));
    setWizardStyle(QWizard::ClassicStyle);
    setButtonText(QWizard::BackButton, QStringLiteral("< Zurück"));
    setButtonText(QWizard::NextButton, QStringLiteral("Weiter >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Exportieren"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Abbrechen"));
    // Refers into wizard_, which the caller keeps alive for the dialog's whole lifetime (execOn
    // holds it on its stack).
    const ExportRequest& d = wizard_.defaults();

    auto* formatPage = new QWizardPage;
    formatPage->setTitle(QStringLiteral("Format"));
    formatPage->setSubTitle(QStringLiteral("Wählen Sie das Format der Exportdatei."));
    formats_ = new QListWidget;
    formats_->setObjectName(QStringLiteral("Formate"));
    // Each item keeps the enum value as an int in Qt::UserRole, and request() reads it back from
    // there. If no entry matches the default format, nothing is selected and request() keeps the
    // defaults' format.
    for (const auto& f : exportFormats()) {
        auto* item = new QListWidgetItem(f.caption, formats_);
        item->setData(Qt::UserRole, int(f.format));
        if (f.format == d.format)
            formats_->setCurrentItem(item);
    }
    (new QVBoxLayout(formatPage))->addWidget(formats_);
    addPage(formatPage);

    auto* columnPage = new QWizardPage;
    columnPage->setTitle(QStringLiteral("Spalten"));
    columnPage->setSubTitle(QStringLiteral("Wählen Sie die Spalten, die exportiert werden."));
    columns_ = new QListWidget;
    columns_->setObjectName(QStringLiteral("Spalten"));
    // availableColumns() opens the dataset if it is closed. An empty default field list checks
    // every column; otherwise only the listed names are checked.
    for (const auto& c : wizard_.availableColumns()) {
        auto* item = new QListWidgetItem(c.title(), columns_);
        item->setData(Qt::UserRole, c.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(d.fields.isEmpty() || d.fields.contains(c.name) ? Qt::Checked : Qt::Unchecked);
    }
    auto* all = new QPushButton(QStringLiteral("Alle"));
    auto* none = new QPushButton(QStringLiteral("Keine"));
    // The two button lambdas copy setAll, which captures only this, so they stay valid after the
    // constructor returns.
    auto setAll = [this](Qt::CheckState s) {
        for (int i = 0; i < columns_->count(); ++i)
            columns_->item(i)->setCheckState(s);
    };
    connect(all, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
    auto* cl = new QVBoxLayout(columnPage);
    cl->addWidget(columns_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    cl->addLayout(buttons);
    addPage(columnPage);

    auto* filePage = new QWizardPage;
    filePage->setTitle(QStringLiteral("Datei"));
    filePage->setSubTitle(QStringLiteral("Wohin soll exportiert werden?"));
    file_ = new QLineEdit(d.fileName);
    file_->setObjectName(QStringLiteral("Dateiname"));
    auto* browse = new QPushButton(QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, &ExportWizardDialog::chooseFile);
    titleRow_ = new QCheckBox(QStringLiteral("Spaltenüberschriften in die erste Zeile"));
    titleRow_->setChecked(d.titleRow);
    auto* fl = new QVBoxLayout(filePage);
    fl->addWidget(new QLabel(QStringLiteral("Dateiname")));
    auto* row = new QHBoxLayout;
    row->addWidget(file_);
    row->addWidget(browse);
    fl->addLayout(row);
    fl->addWidget(titleRow_);
    fl->addStretch();
    addPage(filePage);

    // The signal is connected only now because setCurrentItem above runs before file_ exists, and
    // formatChanged dereferences file_. The direct call then syncs the file field with the initial
    // format.
    connect(formats_, &QListWidget::currentRowChanged, this, &ExportWizardDialog::formatChanged);
    formatChanged();
    resize(520, 420);
}

// Starting from the defaults carries layout, namesAsTitles and openAfterwards through unchanged,
// since no page edits them. Fields are rebuilt in list order from the checked items, so unchecking
// everything yields an empty list; validateCurrentPage refuses that on the column page.
ExportRequest ExportWizardDialog::request() const
{
    ExportRequest r = wizard_.defaults();
    if (QListWidgetItem* item = formats_->currentItem())
        r.format = ExportFormat(item->data(Qt::UserRole).toInt());
    r.fields.clear();
    for (int i = 0; i < columns_->count(); ++i)
        if (columns_->item(i)->checkState() == Qt::Checked)
            r.fields << columns_->item(i)->data(Qt::UserRole).toString();
    r.fileName = file_->text().trimmed();
    r.titleRow = titleRow_->isChecked();
    return r;
}

// The clipboard needs no file, so the field is disabled for it. For any other format a non-empty
// name gets its last suffix replaced by the new format's extension. For example, "Daten.txt"
// becomes "Daten.xlsx" when Excel is picked, and "a.b.txt" becomes "a.b.xlsx".
void ExportWizardDialog::formatChanged()
{
    const bool clipboard = request().format == ExportFormat::Clipboard;
    file_->setEnabled(!clipboard);
    if (!clipboard && !file_->text().isEmpty()) {
        // Keep the name, change the extension to the new format's.
        const QString ext = exportFormatInfo(request().format).extension;
        QFileInfo fi(file_->text());
        file_->setText(QDir(fi.path()).filePath(fi.completeBaseName() + QLatin1Char('.') + ext));
    }
}

// Starts the save dialog at the current text, with the format's caption as filter. Cancelling
// (empty result) leaves the field as it is. withExtension adds the format's extension only when
// the chosen name has no suffix.
void ExportWizardDialog::chooseFile()
{
    const ExportFormatInfo& f = exportFormatInfo(request().format);
    const QString chosen = ui::dialogs().saveFile(QStringLiteral("Hegemark - Datenexport"), file_->text(), f.caption);
    if (!chosen.isEmpty())
        file_->setText(ExportWizard::withExtension(chosen, f.format));
}

// Page 1 is the column page and page 2 is the file page; page 2 is last, so passing its check is
// the Finish step that runs the export.
bool ExportWizardDialog::validateCurrentPage()
{
    const ExportRequest r = request();
    if (currentId() == 1 && r.fields.isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte wählen Sie mindestens eine Spalte."));
        return false;
    }
    if (currentId() != 2)
        return true;
    if (r.format != ExportFormat::Clipboard && r.fileName.isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte geben Sie einen Dateinamen an."));
        return false;
    }
    // The wait cursor is restored on both the success path and the db::Error path. Only db::Error
    // is caught here.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        written_ = wizard_.run(r);
    } catch (const db::Error& e) {
        QApplication::restoreOverrideCursor();
        ui::dialogs().error(e.message());  // the page stays, so the user can pick another file
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

// written() stays -1 when the user cancels before the export ran, so callers can tell a cancel
// from an export of zero rows.
int ExportWizardDialog::execOn(db::Dataset* dataset, db::DataSource* view, const ExportRequest* defaults, QWidget* parent)
{
    ExportWizard w(dataset, view);
    if (defaults)
        w.setDefaults(*defaults);
    ExportWizardDialog dlg(w, parent);
    dlg.exec();
    return dlg.written();
}

} // namespace report
