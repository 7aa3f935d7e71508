/*
 * Carries out the designer's template edits that need no window. `alignElements` and
 * `pastedCopies` change element geometry directly. `EditHistory` keeps whole template snapshots:
 * the live state sits in `current_`, apart from both stacks, and it moves between the stacks on
 * undo and redo.
 */
#include "report/designedit.h"

namespace report {

void alignElements(const std::vector<Element*>& elements, AlignMode mode)
{
    if (elements.size() < 2)
        return;
    const Element& a = *elements.front();
    for (size_t i = 1; i < elements.size(); ++i) {
        Element& e = *elements[i];
        switch (mode) {
        case AlignMode::Left: e.left = a.left; break;
        // The right edges meet. For example, a reference at left 10 with width 30 and an element
        // of width 20 gives the element left 20, so both end at 40.
        case AlignMode::Right: e.left = a.left + a.width - e.width; break;
        case AlignMode::Top: e.top = a.top; break;
        case AlignMode::Bottom: e.top = a.top + a.height - e.height; break;
        case AlignMode::SameWidth: e.width = a.width; break;
        case AlignMode::SameHeight: e.height = a.height; break;
        }
    }
}

std::vector<Element> pastedCopies(const std::vector<Element>& clip, int times)
{
    std::vector<Element> out = clip;
    for (Element& e : out) {
        // TIMES 0 leaves the copies where the clipboard holds them; TIMES 3 moves each copy 6 mm
        // right and 6 mm down.
        e.left += 2.0 * times;
        e.top += 2.0 * times;
    }
    return out;
}

void EditHistory::reset(const Template& t)
{
    undo_.clear();
    redo_.clear();
    current_ = t;
}

void EditHistory::record(const Template& t)
{
    undo_.push_back(std::move(current_));
    // Past kDepth the oldest state is dropped, so at most 200 steps can be undone.
    if (undo_.size() > kDepth)
        undo_.erase(undo_.begin());
    // A new change drops the redo states, because they follow from an older state.
    redo_.clear();
    current_ = t;
}

Template EditHistory::undo()
{
    // With nothing to undo, the current state comes back unchanged, so a caller can assign the
    // result without checking canUndo first.
    if (undo_.empty())
        return current_;
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
    return current_;
}

Template EditHistory::redo()
{
    if (redo_.empty())
        return current_;
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
    return current_;
}

} // namespace report
