#pragma once
// The tools of the main window's owner and parcel pages: the letter tabs above the owner
// grid, the master filter, the switches for editing inside the owner and parcel grids, and
// the owner grid's popup that moves all parcel links of one owner to another.
#include "records/ownertools.h"

#include <QObject>

class QAction;
class QCheckBox;
class QMenu;
class QTabBar;

namespace records {

class THauptForm;

class OwnerPage : public QObject {
    Q_OBJECT
public:
    // Puts the widgets on FORM's pages; FORM owns this.
    explicit OwnerPage(THauptForm& form);

    OwnerTools& tools() { return tools_; }

    // Letter tab by caption ("Alle Eigentümer", "A", ..., "X/Y/Z"); false when there is none.
    bool selectTab(const QString& caption);
    void cxCheckBox1Click(); // in-grid editing of the owner grid
    void cxCheckBox2Click(); // in-grid editing of the parcel grid
    void cxCheckBox3Click(); // master filter
    // The popup on the owner grid: target set, captions shown.
    void PopupMenu1Popup();
    void Flurstckevon1Click();
    void Flurstckenach1Click();

    QTabBar* cxPageControl2 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr;
    QCheckBox* cxCheckBox2 = nullptr;
    QCheckBox* cxCheckBox3 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Flurstckevon1 = nullptr;
    QAction* Flurstckenach1 = nullptr;

private:
    void showCaptions();

    THauptForm& form_;
    OwnerTools tools_;
};

} // namespace records
