#pragma once
// Every window of the program registers how it opens from the main window.
namespace records {
class THauptForm;
}

namespace app {

void registerProgramWindows(records::THauptForm& haupt);

} // namespace app
