#pragma once
// Registers the documents list ("DOCForm") and the image viewer ("ImageForm") with the
// main window.
namespace records {
class THauptForm;
}

namespace viewer {

void registerOpeners(records::THauptForm& haupt);

} // namespace viewer
