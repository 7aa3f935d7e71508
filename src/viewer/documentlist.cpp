/*
 * Adds, opens and deletes rows of the DOC_TT table for the documents window. It hands the viewer
 * its work through the shared globals (DocFile, DocCopyFlag, ViewMode) and then calls the injected
 * openViewer callback. Adding posts the new row first and removes it again when the viewer reports
 * failure. Opening and deleting first check hasRows, and a stored name is checked before it
 * becomes a path.
 */
#include "viewer/documentlist.h"

#include "imaging/image.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "viewer/imageviewer.h"

#include <QFileInfo>

namespace viewer {

DocumentList::DocumentList(records::DataModule& dm, records::Globals& g, OpenViewer openViewer)
    : dm_(dm), g_(g), openViewer_(std::move(openViewer))
{
}

bool DocumentList::hasRows() const
{
    // The table may be absent, closed or empty, and each of these counts as no rows; the null test
    // comes first so the pointer is only used when set.
    return dm_.DOC_TT && dm_.DOC_TT->isActive() && !dm_.DOC_TT->isEmpty();
}

void DocumentList::checkFileName(const QString& name)
{
    // A name of only blanks fails here too; each check stops through imaging::fail, so a later
    // check only sees names that passed the earlier ones.
    if (name.trimmed().isEmpty())
        imaging::fail(QStringLiteral("Dieses Dokument nennt keine Datei."));
    // Both separators are rejected whatever the platform, as are the two directory names; "..." or
    // "a..b" still pass.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")
        || name == QLatin1String("."))
        imaging::fail(QStringLiteral("Der Dateiname „%1“ darf keinen Ordner enthalten.").arg(name));
    // Counted in QString units: with kMaxFileNameLength at 200, a 201-character name fails.
    if (name.size() > kMaxFileNameLength)
        imaging::fail(QStringLiteral("Der Dateiname „%1“ ist länger als %2 Zeichen.").arg(name).arg(kMaxFileNameLength));
}

void DocumentList::LMDSpeedButton1Click()
{
    const QString folder = ImageViewer::documentsFolder(g_);
    // documentsFolder ends with the separator that openCurrent relies on when it appends the name;
    // chopped(1) drops it for the dialog's start folder.
    const QString file = ui::dialogs().openFile(QStringLiteral("Öffnen"), folder.chopped(1),
                                                QStringLiteral("Image Files (*.jpg *.JPG)"));
    // A cancelled dialog gives an empty string and nothing is added.
    if (file.isEmpty())
        return;
    // Only the bare name goes into the row; the viewer gets the full chosen path through DocFile.
    const QString name = QFileInfo(file).fileName();
    // The engine would cut a longer name and the row would name another file.
    checkFileName(name);
    db::Table& doc = *dm_.DOC_TT;
    doc.append();
    doc.fieldByName(QStringLiteral("Dateiname")).setAsString(name);
    doc.post();
    // Taken right after post so the same row can be found again after the modal viewer, whatever
    // it did to the cursor meanwhile.
    const qint64 row = doc.bookmark();
    g_.DocFile = file;
    g_.DocCopyFlag = QStringLiteral("J");
    if (openViewer_())
        return;
    // The viewer could not take the file: the row would name nothing.
    if (doc.gotoBookmark(row))
        doc.remove();
}

void DocumentList::openCurrent(const char* viewMode)
{
    if (!hasRows())
        return;
    const QString name = dm_.DOC_TT->fieldByName(QStringLiteral("Dateiname")).asString();
    checkFileName(name);
    // "N" from "Bearbeiten", "J" from "Kartenmodus Anzeigen".
    g_.ViewMode = QLatin1String(viewMode);
    g_.DocFile = ImageViewer::documentsFolder(g_) + name;
    // The result is not used: an existing row stays whether or not its file loads.
    openViewer_();
}

void DocumentList::LMDSpeedButton2Click() { openCurrent("N"); }
void DocumentList::LMDSpeedButton3Click() { openCurrent("J"); }

void DocumentList::LMDSpeedButton4Click()
{
    if (!hasRows())
        return;
    // Only a true answer removes the current row.
    if (!ui::dialogs().questionNo(QStringLiteral("Dokument und Zuordnung wirklich löschen ?")))
        return;
    dm_.DOC_TT->remove();
}

void DocumentList::FormClose()
{
    // Posts an edit still open, so the window closes without leaving the row in edit state.
    if (dm_.DOC_TT && dm_.DOC_TT->isEditing())
        dm_.DOC_TT->post();
}

} // namespace viewer
