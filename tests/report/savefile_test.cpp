// A report's PDF file and a saved template replace the previous file whole or not at all.
#include "report/report.h"
#include "support.h"
#include "support/filelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

// Adds 300 owner rows so the PDF cannot fit under a 4096-byte size limit. It then checks three
// things: printToPdf throws the German write error naming the path in native separators, the
// earlier file keeps its exact bytes, and no second file is left in the directory.
TEST(ReportPdf, AFullDiskKeepsThePreviousFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Liste.pdf");
    const QByteArray before = "%PDF-1.4 the list of last week";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    auto owners = reporttest::owners();
    for (int i = 0; i < 300; ++i)
        owners->addRow({QString::number(10000 + i), QStringLiteral("Eigentümer %1").arg(i), 1, 1.0, qint64(0),
                        QDate(1950, 1, 1), false, QStringLiteral("Bonn")});
    Report r;
    Template t = Template::blank();
    t.pipeline = "Eigentuemer";
    Element e;
    e.type = ElementType::Field;
    e.field = "NameLang";
    e.width = 60;
    e.height = 5;
    t.detail.elements = {e};
    r.setLayout(t);
    r.addPipeline(owners.get());
    {
        // The limit holds only inside this block, so the reads and directory listing below run
        // without it.
        testsupport::FileSizeLimit disk(4096);
        try {
            r.printToPdf(path);
            ADD_FAILURE() << "a file that did not fit was reported written";
        } catch (const Error& err) {
            EXPECT_EQ(err.message(), QStringLiteral("Die PDF-Datei \"%1\" konnte nicht geschrieben werden.")
                                         .arg(QDir::toNativeSeparators(path)));
        }
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Any leftover file beside the target, such as a temporary one, would appear here as a second
    // entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Liste.pdf"});
}

TEST(ReportTemplate, AFullDiskKeepsThePreviousTemplateWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Liste.rtm");
    Template old = Template::blank();
    old.name = "alt";
    old.save(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    Template big = Template::blank();
    big.name = "neu";
    for (int i = 0; i < 200; ++i) {
        Element e;
        e.name = QStringLiteral("Feld%1").arg(i);
        e.width = 10;
        e.height = 5;
        big.detail.elements.push_back(e);
    }
    {
        // Allows only 100 bytes more than the old template. The old content fits, but the template
        // with 200 elements cannot be written whole.
        testsupport::FileSizeLimit disk(before.size() + 100);
        try {
            big.save(path);
            ADD_FAILURE() << "a template that did not fit was reported saved";
        } catch (const Error& err) {
            EXPECT_TRUE(err.message().startsWith(QStringLiteral("Die Berichtsvorlage \"%1\" konnte nicht gespeichert werden: ")
                                                     .arg(QDir::toNativeSeparators(path))))
                << err.message().toStdString();
        }
    }
    // Loading by name after the failed save shows which template the file still holds.
    EXPECT_EQ(Template::load(path).name, "alt");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Liste.rtm"});
}
