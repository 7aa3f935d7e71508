// Turns the user manual's HTML source into "Hegemark.PDF" of the program folder at build time.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char** argv)
{
    // The offscreen platform must be set before QGuiApplication is constructed, so the tool runs
    // on a build machine without a display while QPdfWriter and fonts still have a GUI
    // application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong usage; exit code 1 means the source could not be read.
    if (argc != 3) {
        QTextStream(stderr) << "Aufruf: hm-manual QUELLE.html ZIEL.pdf\n";
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "Handbuchquelle nicht lesbar: " << in.fileName() << "\n";
        return 1;
    }
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // The source is always decoded as UTF-8, whatever the locale, and the default font applies
    // wherever the HTML sets none.
    doc.setHtml(QString::fromUtf8(in.readAll()));
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Hegemark - Handbuch"));
    pdf.setCreator(QStringLiteral("Hegemark"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    // print lays the document out over the A4 page with 20 mm margins and breaks it into pages.
    doc.print(&pdf);
    return 0;
}
