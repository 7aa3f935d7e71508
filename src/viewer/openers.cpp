#include "viewer/openers.h"

#include "records/haupt.h"
#include "records/windowregistry.h"
#include "viewer/doclistform.h"

namespace viewer {

void registerOpeners(records::THauptForm& haupt)
{
    records::DataModule* dm = &haupt.dm();
    haupt.setOpener(QStringLiteral("DOCForm"), [dm](const QString&) {
        auto& w = records::window<TDOCForm>([dm] { return new TDOCForm(*dm); });
        w.show();
        w.raise();
        w.activateWindow();
    });
    haupt.setOpener(QStringLiteral("ImageForm"), [dm](const QString&) { openImageForm(dm); });
}

} // namespace viewer
