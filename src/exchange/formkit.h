#pragma once
// Pieces the cadastre windows share: their buttons, their headers and the choice of a
// cadastre folder.
#include "db/connection.h"
#include "db/types.h"
#include "exchange/cadastreimport.h"
#include "ui/buttons.h"
#include "ui/dialogs.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

namespace exchange::formkit {

using ui::button;

inline QLabel* header(const QString& text, QWidget* parent, double scale = 1.3)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The folder dialog "Verzeichnis Flurblick": a folder with cadastre data, or "" when the
// user cancelled or chose a folder without (told so; the folder in use stays).
inline QString chooseCadastreFolder(const QString& current)
{
    const QString folder = ui::dialogs().folder(QStringLiteral("Verzeichnis Flurblick"), current);
    if (folder.isEmpty())
        return {};
    try {
        CadastreImport::openFolder(folder);
    } catch (const db::Error& e) {
        // "Verzeichnis falsch. Keine Daten vorhanden !", or why the data there cannot be read.
        ui::dialogs().info(e.message());
        return {};
    }
    return folder;
}

} // namespace exchange::formkit
