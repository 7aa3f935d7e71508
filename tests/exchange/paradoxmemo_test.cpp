// Memo fields of Paradox tables: the memo file (.MB) as our writer makes it, checked byte for
// byte against a dump written out by hand, read back in three code pages, and refused when
// damaged; and table files whose block chain or counts do not fit the file.
#include "exchange/paradox.h"
#include "exchange/paradoxwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using exchange::ParadoxTable;

namespace {

// An unreadable or missing file gives an empty array, so a comparison fails instead of the test
// stopping here.
QByteArray readFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only, as gtest fatal assertions do outside the
// test body. The test then goes on with the old file.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Overwrites the bytes from at with the bytes of the hex digits. The length of b stays the same
// while the range lies inside it.
void put(QByteArray& b, int at, const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    b.replace(at, bytes.size(), bytes);
}

// Reads the records in order and turns the field's value into a string. A null value and an empty
// text both give an empty string.
QStringList memoTexts(ParadoxTable& t, int field)
{
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r) {
        t.read(r);
        out << t.values()[size_t(field)].toString();
    }
    return out;
}

// The error text of reading every record of FILE, or "" when all could be read.
QString readError(const QString& file)
{
    // Opening and reading both sit inside the try, since some damage is found on opening and some
    // only when a record is read.
    try {
        ParadoxTable t(file);
        for (int r = 0; r < t.recordCount(); ++r)
            t.read(r);
    } catch (const db::Error& e) {
        return e.message();
    }
    return QString();
}

const QString k20 = QStringLiteral("Zwanzig Zeichen Text");   // 20 bytes: a shared block
const QString k3000 = QString(3000, QLatin1Char('x'));          // a block of its own

// Five memos with ten bytes in the record: none, empty, one that fits, 20 and 3,000 bytes.
void writeNotes(const QString& file)
{
    // Record r holds Nr r + 1 and texts[r]. The writer is given the count, 5, and fills each
    // record through the callback.
    const std::vector<QVariant> texts = {QVariant(), QString(), QStringLiteral("Kurz"), k20, k3000};
    exchange::writeParadoxTable(file, {{QStringLiteral("Nr"), 'I'}, {QStringLiteral("Text"), 'M', 10}}, 5,
                                [&](int r, std::vector<QVariant>& v) { v = {r + 1, texts[size_t(r)]}; });
}

TEST(ParadoxMemo, WriterMatchesAMemoFileWrittenOutByHand)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Notiz.db"));
    writeNotes(db);

    // The memo file: header block, a block of shared memos at 0x1000, a single memo at 0x2000.
    QByteArray mb(0x3000, '\0');
    put(mb, 0x0000, "00" "0100" "0100");                 // header block, one block, modification 1
    put(mb, 0x000B, "0010" "0010" "00" "10" "4000" "0008"); // 4 KB blocks, 16-byte steps, 64 slots, 2 KB
    put(mb, 0x1000, "03" "0100");                        // shared block of one 4 KB block
    put(mb, 0x100C, "15" "02" "0100" "04");              // slot 0: step 0x15, 2 steps, mod 1, 4 in the last
    // Slot 0 points at step 0x15 of 16 bytes, which is 0x150 into the block at 0x1000. Its two
    // steps hold 16 + 4 = 20 bytes, the length of k20.
    mb.replace(0x1150, 20, k20.toLatin1());
    put(mb, 0x2000, "02" "0100" "b80b0000" "0100");      // single memo: one block, 3,000 bytes, mod 1
    // The single memo's head is 1 + 2 + 4 + 2 = 9 bytes, so its text begins at 0x2009.
    mb.replace(0x2009, 3000, k3000.toLatin1());
    EXPECT_EQ(readFile(exchange::memoFileOf(db)).toHex(), mb.toHex());

    // The records' memo fields: ten bytes of text, then block and slot, length, modification.
    const QByteArray table = readFile(db);
    // The table's header size, a little-endian 16-bit value in bytes 2 and 3.
    const int header = quint8(table[2]) | quint8(table[3]) << 8;
    // Four bytes for Nr and twenty for the memo field.
    const int recordSize = 4 + 20;
    const char* const fields[] = {
        "00000000000000000000" "00000000" "00000000" "0000",
        "00000000000000000000" "00000000" "00000000" "0000",
        "4b75727a000000000000" "00000000" "04000000" "0100",
        "5a77616e7a6967205a65" "00100000" "14000000" "0100",
        "78787878787878787878" "ff200000" "b80b0000" "0100",
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        // Each record lies six bytes past the header plus r records, and the extra 4 skips Nr. The
        // null memo and the empty memo give the same all-zero field.
        EXPECT_EQ(table.mid(header + 6 + r * recordSize + 4, 20).toHex(), QByteArray(fields[r]));
    }

    // The reader reads the hand-made memo file, not the writer's.
    QFile::remove(exchange::memoFileOf(db));
    writeFile(dir.filePath(QStringLiteral("NOTIZ.MB")), mb);
    ParadoxTable t(db);
    EXPECT_EQ(memoTexts(t, 1), QStringList({QString(), QString(), QStringLiteral("Kurz"), k20, k3000}));
}

TEST(ParadoxMemo, ReadsMemosInTheirCodePages)
{
    struct Case { const char* name; int codePage; };
    // Three code pages; each case writes and reads 400 records.
    const Case cases[] = {{"code page 437", 437}, {"code page 850", 850}, {"code page 1252", 1252}};
    // Empty, fitting, shared (more than one shared block in all) and single memos, with umlauts
    // in the record's part and in the memo file's.
    auto text = [](int r) {
        switch (r % 5) {
        case 0: return QString();
        case 1: return QStringLiteral("Öde %1").arg(r);
        case 2: return QStringLiteral("Grundstück Nr. %1 der Erbengemeinschaft Müller/Weiß, Äcker und Wiesen").arg(r);
        case 3: return QStringLiteral("Straße ").repeated(300) + QString::number(r);
        default: return QStringLiteral("ä").repeated(r % 48 + 11);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Besitzer.db"));
        // Two memo columns, one of type 'F' and one of type 'M', each fed a different kind of
        // text, so every record mixes kinds.
        exchange::writeParadoxTable(db, {{QStringLiteral("BesitzerNr"), 'A', 10}, {QStringLiteral("Memo"), 'F', 10},
                                         {QStringLiteral("Bemerkung"), 'M', 30}},
                                    400, [&](int r, std::vector<QVariant>& v) { v = {QString::number(r), text(r), text(r + 2)}; },
                                    c.codePage);
        ParadoxTable t(db);
        // The code page written into the header is the one read back.
        EXPECT_EQ(t.codePage(), c.codePage);
        QStringList expected, expected2;
        for (int r = 0; r < 400; ++r) {
            expected << text(r);
            expected2 << text(r + 2);
        }
        EXPECT_EQ(memoTexts(t, 1), expected);
        EXPECT_EQ(memoTexts(t, 2), expected2);
        // More than ten 4 KB blocks prove that the long texts were not kept in the records.
        EXPECT_GT(readFile(exchange::memoFileOf(db)).size(), 10 * 4096) << "memos really lie in the memo file";
    }
}

TEST(ParadoxMemo, RefusesAMissingOrDamagedMemoFile)
{
    // damage edits the memo file written by writeNotes; nullptr removes it instead. The offsets
    // are those of the hand-made dump, which the writer's file matches: shared block at 0x1000,
    // slot 0 at 0x100C and single memo at 0x2000.
    struct Case { const char* name; std::function<void(QByteArray&)> damage; const char* why; };
    const Case cases[] = {
        {"missing", nullptr, "„Notiz.MB“ fehlt"},
        {"empty", [](QByteArray& mb) { mb.clear(); }, "keinen Kopfblock"},
        {"no header block", [](QByteArray& mb) { mb[0] = 3; }, "keinen Kopfblock"},
        {"cut after the header", [](QByteArray& mb) { mb.truncate(0x1000); }, "hinter dem Ende"},
        {"cut inside the shared memo", [](QByteArray& mb) { mb.truncate(0x1150 + 10); }, "hinter dem Ende"},
        {"cut inside the single memo", [](QByteArray& mb) { mb.truncate(0x2000 + 100); }, "hinter dem Ende"},
        {"free block", [](QByteArray& mb) { mb[0x1000] = 4; }, "falschen Art (4)"},
        {"header block", [](QByteArray& mb) { mb[0x2000] = 0; }, "falschen Art (0)"},
        {"shared slot longer than the block", [](QByteArray& mb) { mb[0x100C] = char(0xff); }, "Länge passt nicht"},
        {"shared slot of another length", [](QByteArray& mb) { mb[0x100D] = 5; }, "Länge passt nicht"},
        {"shared slot in the slot table", [](QByteArray& mb) { mb[0x100C] = 1; }, "Länge passt nicht"},
        {"single memo of another length", [](QByteArray& mb) { mb[0x2004] = 0x7f; }, "Länge passt nicht"},
        {"single memo longer than its blocks", [](QByteArray& mb) { mb[0x2001] = 0; }, "Länge passt nicht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Notiz.db"));
        writeNotes(db);
        const QString mbFile = exchange::memoFileOf(db);
        if (c.damage) {
            QByteArray mb = readFile(mbFile);
            c.damage(mb);
            writeFile(mbFile, mb);
        } else {
            QFile::remove(mbFile);
        }
        const QString error = readError(db);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
    }
}

TEST(ParadoxMemo, RefusesARecordPointingOutsideTheMemoFile)
{
    // tail replaces the ten bytes after the text part of a record's memo field: block and slot,
    // length and modification.
    struct Case { const char* name; const char* tail; const char* why; };
    const Case cases[] = {
        {"block beyond the file", "00f00f00" "14000000" "0100", "hinter dem Ende"},
        {"block inside the header", "00000000" "14000000" "0100", "keinen Block"},
        {"block not on a 4 KB boundary", "00180000" "14000000" "0100", "keinen Block"},
        {"slot beyond the slot table", "40100000" "14000000" "0100", "Verweis passt nicht"},
        {"single memo without its mark", "00200000" "b80b0000" "0100", "Verweis passt nicht"},
        {"length of 4 GB", "ff200000" "ffffffff" "0100", "Länge passt nicht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Notiz.db"));
        writeNotes(db);
        QByteArray table = readFile(db);
        const int header = quint8(table[2]) | quint8(table[3]) << 8;
        // Patches record 3, the 20-byte shared memo: 3 × 24 bytes past the first record, then past
        // Nr (4) and the text part (10).
        put(table, header + 6 + 3 * 24 + 4 + 10, c.tail);
        writeFile(db, table);
        const QString error = readError(db);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
    }
}

// Headers and block chains that once made the reader run without end or past the file.
TEST(ParadoxTableFile, RefusesChainsAndCountsTheFileCannotHold)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Gut.db"));
    exchange::writeParadoxTable(good, {{QStringLiteral("Name"), 'A', 20}}, 300,
                                [](int r, std::vector<QVariant>& v) { v = {QStringLiteral("Zeile %1").arg(r)}; });
    const QByteArray bytes = readFile(good);
    const int header = quint8(bytes[2]) | quint8(bytes[3]) << 8;
    // Byte 5 times 1024 gives the block size that the offsets below work in.
    const int block = quint8(bytes[5]) * 1024;
    // Each case patches its own copy of the good file.
    auto patched = [&](int at, const char* hex) {
        QByteArray b = bytes;
        put(b, at, hex);
        return b;
    };
    struct Case { const char* name; QByteArray content; const char* why; };
    const Case cases[] = {
        {"a block chained to itself", patched(header, "0100"), "Blockverweise"},
        {"the last block chained back to the first",
         patched(header + (bytes.size() - header) / block * block - block, "0100"), "Blockverweise"},
        {"first block beyond the file", patched(0x0E, "ff00"), "Blockverweise"},
        {"a block counting more records than it holds", patched(header + 4, "ff7f"), "falsche Satzzahl"},
        {"a block with a broken record offset", patched(header + 4, "0500"), "falsche Satzzahl"},
        {"header counting fewer records than the blocks", patched(0x06, "05000000"), "mehr Datensätze"},
        {"header counting more records than the blocks", patched(0x06, "2d010000"), "weniger Datensätze"},
        {"more blocks in the header than in the file", patched(0x0C, "2e05"), "kürzer, als ihr Kopf angibt"},
        {"129 bytes, no records, 1,326 blocks", patched(0x06, "00000000" "0000" "2e05").left(129), "Kopf der Datei"},
        {"field names beyond the header", patched(0x02, "0001"), "Feldnamen"},
        {"encrypted", patched(0x25, "12345678"), "verschlüsselt"},
        {"unknown version", patched(0x39, "02"), "Version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is written to the same name, replacing the previous case's file.
        const QString file = dir.filePath(QStringLiteral("Flur.db"));
        writeFile(file, c.content);
        const QString error = readError(file);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
    }
    // The unpatched file reads without error, so each error above comes from its patch.
    EXPECT_EQ(readError(good), QString());
}

} // namespace
