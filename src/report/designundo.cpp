// Undo and redo of the designer by whole template states, and its clipboard.
#include "report/designer.h"
#include "report/dbpipeline.h"

namespace report {

void Designer::beginGesture()
{
    ++gesture_;
}

void Designer::endGesture()
{
    // Gestures nest, so history records one state only when the outermost gesture ends and
    // something changed; the count guard ignores an unmatched end.
    if (gesture_ > 0 && --gesture_ == 0 && gestureChanged_) {
        gestureChanged_ = false;
        history_.record(tpl_);
    }
}

void Designer::showState(const Template& t)
{
    // Resets selection, extra selection and the SQL index along with the template, so no index
    // into the previous state survives.
    tpl_ = t;
    modified_ = true;
    selEntry_ = selElement_ = -1;
    extra_.clear();
    buildBands();
    canvas_->relayout();
    sqlIndex_ = -1;
    refreshDataPage();
    select(-1, -1);
}

void Designer::undo()
{
    storeSqlPipeline();
    if (history_.canUndo())
        showState(history_.undo());
}

void Designer::redo()
{
    if (history_.canRedo())
        showState(history_.redo());
}

// Copies are kept for the designer's whole session, so they paste into another report too.
static std::vector<Element>& clipboard()
{
    static std::vector<Element> clip;
    return clip;
}

void Designer::copySelection()
{
    std::vector<Element> copies;
    for (Element* e : selectedElements())
        copies.push_back(*e);
    // An empty selection leaves the previous clipboard and paste count untouched.
    if (copies.empty())
        return;
    clipboard() = std::move(copies);
    pasteCount_ = 0;
}

void Designer::paste()
{
    if (clipboard().empty())
        return;
    // Pastes into the selected band entry, else into the detail band; no such entry means no
    // paste.
    int entry = selEntry_ >= 0 ? selEntry_ : bandIndex(&tpl_.detail);
    if (entry < 0)
        return;
    Band* b = bands_[entry].band;
    // Example: a band with 3 elements and 2 pasted copies selects element 3 and adds element 4 to
    // extra_ as a further selection.
    const int first = int(b->elements.size());
    // Each repeated paste passes a higher count to pastedCopies; copySelection resets it to 0.
    for (Element& e : pastedCopies(clipboard(), ++pasteCount_))
        b->elements.push_back(std::move(e));
    changed(true);
    select(bandIndex(b), first);
    for (int k = first + 1; k < int(b->elements.size()); ++k)
        extra_.push_back(k);
    canvas_->update();
}

} // namespace report
