#pragma once
// What the image viewer needs from its surroundings besides the dialog service: the
// clipboard, its two option dialogs, the printer, the scanner choice and a few window
// duties. The window gives the real ones; the headless driver and tests give scripted ones.
#include "imaging/image.h"
#include "imaging/print.h"
#include "imaging/scanner.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace viewer {

// The print-option dialog's answer: the size and the two fields as typed.
struct PrintChoice {
    imaging::PrintSize size = imaging::PrintSize::FullPage;
    QString width = QStringLiteral("5");
    QString height = QStringLiteral("3");
};

class ViewerHost {
public:
    virtual ~ViewerHost() = default;

    // Without an override: an empty clipboard, every dialog cancelled, nothing printed.
    virtual bool clipboardHasImage() { return false; }
    virtual QImage clipboardImage() { return {}; }
    virtual void setClipboardImage(const QImage&) {}

    // The picture open dialog; "" when cancelled.
    virtual QString openImageFile(const QString&, const QString&, const QString&) { return {}; }
    // The resize dialog, prefilled with WIDTH and HEIGHT; false on Cancel.
    virtual bool askResize(QString* /*width*/, QString* /*height*/) { return false; }
    // The print-option dialog; false on Cancel.
    virtual bool askPrintOptions(PrintChoice*) { return false; }
    // Prints PAGE on the current printer with the job title and orientation already chosen.
    virtual void print(const imaging::Page&, const imaging::PrintOptions&) {}
    virtual void printerSetup() {}
    // Source, mode and resolution for a scan; false on Cancel.
    virtual bool askScanSettings(imaging::Scanner&, imaging::ScanSettings*) { return false; }
    // The scanner choice among DEVICES; false on Cancel.
    virtual bool chooseScanner(const QStringList& /*devices*/, QString* /*device*/) { return false; }

    // Window duties: disabled during a scan, repainted between its pages.
    virtual void setWindowEnabled(bool) {}
    virtual void processEvents() {}
};

} // namespace viewer
