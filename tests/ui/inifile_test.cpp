// Single INI values: what is written, what is kept, and that the reader gets it back.
#include "ui/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns a marker text instead of an empty array when the file cannot be opened, so a missing
// file never compares equal to an expected empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

// Each case starts from a given file content, writes one value, compares the whole file byte for
// byte and then reads the value back through readIniValue.
TEST(IniFile, WritesOneValueAndKeepsTheRest)
{
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        const char* section;
        const char* key;
        QString value;
        const char* after;
    };
    // Example: in "adds the key at the end of its section", section "player" matches "[Player]"
    // despite its case, and Intern=Nein goes after A=1 but before the blank line that leads to
    // [FlurForm].
    const Case cases[] = {
        {"no file", nullptr, "Datensicherung", "Datum", "17.12.2026", "[Datensicherung]\nDatum=17.12.2026\n"},
        {"replaces the key, any case",
         "[FlurForm]\nLeft=1\n\n[datensicherung]\n; alt\nDATUM = 01.01.2020\nx=y\n", "Datensicherung", "Datum",
         "17.12.2026", "[FlurForm]\nLeft=1\n\n[datensicherung]\n; alt\nDatum=17.12.2026\nx=y\n"},
        {"adds the key at the end of its section",
         "[Player]\nA=1\n\n[FlurForm]\nLeft=1\n", "player", "Intern", "Nein",
         "[Player]\nA=1\nIntern=Nein\n\n[FlurForm]\nLeft=1\n"},
        {"adds the section at the end", "[FlurForm]\nLeft=1", "Player", "Intern", "Ja",
         "[FlurForm]\nLeft=1\n\n[Player]\nIntern=Ja\n"},
        {"same key in another section stays", "[A]\nDatum=1\n[B]\nDatum=2\n", "B", "Datum", "3",
         "[A]\nDatum=1\n[B]\nDatum=3\n"},
        {"keeps Windows line ends", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\r\nx=2\r\n"},
        {"a stray carriage return at the end", "x=1\n[B]\r", "A", "x", "2", "x=1\n[B]\r\n\n[A]\nx=2\n"},
        {"a comment is not a key", "[A]\n;x=1\n", "A", "x", "2", "[A]\n;x=1\nx=2\n"},
        {"line breaks in the value", nullptr, "A", "x", "eins\nzwei", "[A]\nx=eins zwei\n"},
        {"spaces around the value are quoted", nullptr, "A", "x", " a ", "[A]\nx=\" a \"\n"},
        {"umlauts", nullptr, "Größe", "Schlüssel", "Äpfel", "[Größe]\nSchlüssel=Äpfel\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each case, so no case sees the file of the one before.
        QTemporaryDir dir;
        const QString ini = dir.filePath("Hegemark.INI");
        if (c.before) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
        ASSERT_TRUE(ui::writeIniValue(ini, section, key, c.value));
        EXPECT_EQ(QString::fromUtf8(readAll(ini)), QString::fromUtf8(c.after));
        // Reading back must give the value with each line break turned into a space, as the writer
        // stores it; " a " comes back with its spaces but without the quotes the file holds.
        QString expected = c.value;
        expected.replace('\n', ' ');
        EXPECT_EQ(ui::readIniValue(ini, section, key, "KEINE ANGABEN !"), expected);
    }
}

TEST(IniFile, MissingValuesGiveTheDefaultAndAFailedWriteKeepsTheFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Hegemark.INI");
    // A missing file, then a file without the section, then a section without the key: each gives
    // the default, while the key itself matches regardless of case.
    EXPECT_EQ(ui::readIniValue(ini, "Datensicherung", "Datum", "KEINE ANGABEN !"), "KEINE ANGABEN !");
    ASSERT_TRUE(ui::writeIniValue(ini, "Player", "Intern", "Ja"));
    EXPECT_EQ(ui::readIniValue(ini, "Datensicherung", "Datum", "KEINE ANGABEN !"), "KEINE ANGABEN !");
    EXPECT_EQ(ui::readIniValue(ini, "Player", "Datum", "d"), "d");
    EXPECT_EQ(ui::readIniValue(ini, "Player", "intern", "d"), "Ja");

    // A folder that cannot be written: false, nothing changed.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The check below runs only when the folder really refuses writes after its bits are cut.
    const bool writable = QFileInfo(dir.path()).isWritable(); // root ignores the bits
    if (!writable) {
        EXPECT_FALSE(ui::writeIniValue(ini, "Player", "Intern", "Nein"));
        EXPECT_EQ(readAll(ini), "[Player]\nIntern=Ja\n");
    }
    // Write access is restored so the folder can be removed, and so the last write fails because
    // the path is a folder rather than because of permissions.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(ui::writeIniValue(dir.path(), "A", "x", "1")) << "a folder is no INI file";
}

} // namespace
