#pragma once
// The viewer's box with Yes, No and Cancel ("Image is not saved. Save it?").
#include <QString>

namespace viewer {

enum class Answer { Yes, No, Cancel };

// Closing the box is Cancel.
Answer askYesNoCancel(const QString& text);

} // namespace viewer
