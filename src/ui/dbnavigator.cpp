/*
 * Drives a dataset from a bar of eight tool buttons that move, insert, delete, post and cancel.
 * kButtons gives each button its name, glyph and tooltip in the order of the buttons_ slots. A
 * click calls press, which runs the dataset operation, shows any exception and then calls
 * updateButtons. updateButtons enables each button from the dataset's state, and the link calls it
 * again whenever the bound value or the editability changes.
 */
#include "ui/dbnavigator.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace ui {

namespace {

struct ButtonDef {
    DBNavigator::Button button;
    const char* name;
    const char* glyph;
    const char* hint;
};

const ButtonDef kButtons[] = {
    {DBNavigator::First, "First", "|◀", "Erster Datensatz"},
    {DBNavigator::Prior, "Prior", "◀", "Vorheriger Datensatz"},
    {DBNavigator::Next, "Next", "▶", "Nächster Datensatz"},
    {DBNavigator::Last, "Last", "▶|", "Letzter Datensatz"},
    {DBNavigator::Insert, "Insert", "+", "Datensatz einfügen"},
    {DBNavigator::Delete, "Delete", "−", "Datensatz löschen"},
    {DBNavigator::Post, "Post", "✓", "Änderungen speichern"},
    {DBNavigator::Cancel, "Cancel", "✗", "Änderungen verwerfen"},
};

// Maps a flag to its index in kButtons and buttons_; a value that no entry has falls back to slot
// 0, the First button.
int slot(DBNavigator::Button b)
{
    for (int i = 0; i < 8; ++i)
        if (kButtons[i].button == b)
            return i;
    return 0;
}

bool modifiable(db::Dataset* ds)
{
    // Query datasets count as not modifiable, so Insert and Delete stay disabled for them.
    return ds && ds->isActive() && !qobject_cast<db::Query*>(ds);
}

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent), link_(this, this)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(1);
    for (int i = 0; i < 8; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kButtons[i].name));
        b->setText(QString::fromUtf8(kButtons[i].glyph));
        b->setToolTip(QString::fromUtf8(kButtons[i].hint));
        // The editors keep the focus, so that what is typed is posted with the row.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        b->setMinimumWidth(28);
        const Button which = kButtons[i].button;
        // Each button captures its own flag, so a click reaches press exactly as a direct call to
        // press does.
        connect(b, &QToolButton::clicked, this, [this, which] { press(which); });
        lay->addWidget(b);
        buttons_[i] = b;
    }
    lay->addStretch();
    // Starts unbound, with no data source.
    link_.bind(nullptr, {});
}

QToolButton* DBNavigator::button(Button b) const
{
    return buttons_[slot(b)];
}

void DBNavigator::setVisibleButtons(Buttons b)
{
    visible_ = b;
    for (int i = 0; i < 8; ++i)
        buttons_[i]->setVisible(b.testFlag(kButtons[i].button));
}

void DBNavigator::press(Button b)
{
    db::Dataset* ds = link_.dataset();
    if (!ds || !ds->isActive())
        return;
    try {
        switch (b) {
        case First: ds->first(); break;
        case Prior: ds->prior(); break;
        case Next: ds->next(); break;
        case Last: ds->last(); break;
        case Insert: ds->insert(); break;
        case Delete:
            if (ds->isEmpty())
                return;
            // questionNo makes No the default answer, so pressing Enter or declining keeps the
            // row.
            if (!deleteQuestion_.isEmpty() && !dialogs().questionNo(deleteQuestion_))
                return;
            ds->remove();
            break;
        case Post: ds->post(); break;
        case Cancel: ds->cancel(); break;
        default: break;
        }
    } catch (...) {
        // A failing operation is reported, and the buttons are still updated below to the
        // dataset's state.
        showException(std::current_exception());
    }
    updateButtons();
}

void DBNavigator::updateButtons()
{
    db::Dataset* ds = link_.dataset();
    const bool active = ds && ds->isActive();
    const bool editing = active && ds->isEditing();
    const bool empty = !active || ds->isEmpty();
    const bool canMove = active && !editing;
    // While editing, a move posts first, so moving stays possible as in the grid.
    const bool atStart = !active || ds->bof();
    const bool atEnd = !active || ds->eof();
    auto set = [this](Button b, bool on) { button(b)->setEnabled(on); };
    set(First, active && !empty && (!atStart || editing));
    set(Prior, active && !empty && (!atStart || editing));
    set(Next, active && !empty && (!atEnd || editing));
    set(Last, active && !empty && (!atEnd || editing));
    set(Insert, modifiable(ds) && canMove);
    set(Delete, modifiable(ds) && !empty);
    set(Post, editing);
    set(Cancel, editing);
}

} // namespace ui
