#include "ui/inifile.h"
#include "ui/savefile.h"

#include <QFile>
#include <QStringList>

namespace ui {

namespace {

// The section name of a "[Name]" line, or a null string for any other line.
QString sectionOf(const QString& trimmedLine)
{
    if (!trimmedLine.startsWith(QLatin1Char('[')))
        return QString();
    const int end = trimmedLine.indexOf(QLatin1Char(']'));
    return end > 0 ? trimmedLine.mid(1, end - 1).trimmed() : QString();
}

bool isKeyLine(const QString& trimmedLine, const QString& key)
{
    if (trimmedLine.startsWith(QLatin1Char(';')))
        return false;
    const int eq = trimmedLine.indexOf(QLatin1Char('='));
    return eq > 0 && trimmedLine.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

bool readLines(const QString& file, QStringList* lines, QString* eol)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    // The first line end decides, not any "\r\n" somewhere: a stray "\r" at the end of a
    // file with "\n" ends would otherwise turn into "\r\n" once we append a line, and the
    // next read would no longer find what was written.
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    const bool crlf = lf > 0 && text[lf - 1] == QLatin1Char('\r');
    *eol = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    *lines = text.split(QLatin1Char('\n'));
    if (crlf)
        for (QString& l : *lines)
            if (l.endsWith(QLatin1Char('\r')))
                l.chop(1);
    if (!lines->isEmpty() && lines->last().isEmpty())
        lines->removeLast();
    return true;
}

} // namespace

QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    QStringList lines;
    QString eol;
    if (!readLines(file, &lines, &eol))
        return defaultValue;
    bool inSection = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = sectionOf(line).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || !isKeyLine(line, key))
            continue;
        QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}

bool writeIniValue(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QStringList lines;
    QString eol = QStringLiteral("\n");
    if (QFile::exists(file) && !readLines(file, &lines, &eol))
        return false;

    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Quoted when the reader would otherwise trim it or take its own quotes off.
    if (v != v.trimmed() || (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))))
        v = QLatin1Char('"') + v + QLatin1Char('"');
    const QString entry = key + QLatin1Char('=') + v;

    int sectionLine = -1;
    int lastInSection = -1; // the last non-empty line of the section
    bool inSection = false;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (inSection)
                break;
            inSection = sectionOf(line).compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionLine = lastInSection = i;
            continue;
        }
        if (!inSection)
            continue;
        if (isKeyLine(line, key)) {
            lines[i] = entry;
            done = true;
        } else if (!line.isEmpty()) {
            lastInSection = i;
        }
    }
    if (!done) {
        if (sectionLine >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    }

    const QByteArray text = (lines.join(eol) + eol).toUtf8();
    return replaceFile(file, [&](QIODevice& out) { return out.write(text) == text.size(); });
}

} // namespace ui
