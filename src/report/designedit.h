#pragma once
// Template edits of the designer that need no window: the undo history, aligning several
// elements and pasting copies.
#include "report/template.h"

#include <vector>

namespace report {

enum class AlignMode { Left, Right, Top, Bottom, SameWidth, SameHeight };

// Lines ELEMENTS up on the first of them (the one selected first).
void alignElements(const std::vector<Element*>& elements, AlignMode mode);

// Copies of CLIP to paste into a band: moved 2 mm down and right per earlier paste of the
// same copies (TIMES), so a paste never hides its original.
std::vector<Element> pastedCopies(const std::vector<Element>& clip, int times);

// Undo and redo by whole template states; a template is small.
class EditHistory {
public:
    // Starts over at T: nothing to undo.
    void reset(const Template& t);
    // T is the state after a change.
    void record(const Template& t);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // The state to go back (or forward) to; the current one when there is none.
    Template undo();
    Template redo();

private:
    static constexpr size_t kDepth = 200;
    std::vector<Template> undo_, redo_;
    Template current_;
};

} // namespace report
