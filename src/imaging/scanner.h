#pragma once
// Scanning through SANE: the devices, a device's source, mode and resolution, and pages as
// images. Errors raise db::Error with the device's German-prefixed message; the device is
// closed by the destructor whatever happened.
#include <QImage>
#include <QString>
#include <QStringList>

typedef void* SANE_Handle;

namespace imaging {

struct ScanSettings {
    QString source;      // "" keeps the device's default ("Flatbed", "Automatic Document Feeder")
    QString mode;        // "" keeps the default ("Gray", "Color", "Lineart")
    int resolution = 0;  // dpi; 0 keeps the default
};

class Scanner {
public:
    // The names of the devices SANE finds ("test:0").
    static QStringList devices();
    static bool available() { return !devices().isEmpty(); }

    // Opens DEVICE; raises db::Error when it cannot be opened.
    explicit Scanner(const QString& device);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The values a string option may take ("source", "mode"), and the resolution range.
    QStringList choices(const char* option) const;
    QString value(const char* option) const;
    void apply(const ScanSettings& s);
    // Sets a string option by its SANE name; an option the device lacks is ignored.
    void set(const char* option, const QString& value);
    // True when the source is a document feeder.
    bool isFeeder() const;

    // Scans one page into IMAGE (Mono, Grayscale8 or RGB32 with its resolution); false when
    // the feeder is empty. Raises db::Error for every other failure.
    bool scan(QImage* image);
    // Ends the current batch (done by the destructor too).
    void close();

private:
    SANE_Handle h_ = nullptr;
    QString device_;
    bool started_ = false;
    int optionIndex(const char* name) const;
};

} // namespace imaging
