/*
 * Turns annotation lists into the versioned JSON a page stores and parses it back with strict
 * checks; it also paints annotations and gives their bounds. annotationsToJson and
 * annotationsFromJson mirror each other. A line is written as two endpoints and every other kind
 * as x, y, w and h. An image goes in as base64 PNG. The reader rejects anything outside that shape
 * with a German error through bad(). paintAnnotations draws a list in order, so later entries
 * cover earlier ones.
 */
#include "imaging/annotations.h"

#include "imaging/image.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <cmath>

namespace imaging {

namespace {

constexpr int kFormatVersion = 1;
// The largest absolute coordinate the reader accepts.
constexpr double kMaxCoord = 1e6;

const QColor kNoteBackground(255, 255, 160);

// The reverse of kindName. On an unknown name *ok becomes false and Note comes back only as a
// filler, which the caller rejects.
Annotation::Kind kindOf(const QString& s, bool* ok)
{
    *ok = true;
    if (s == QLatin1String("note")) return Annotation::Kind::Note;
    if (s == QLatin1String("rectangle")) return Annotation::Kind::Rectangle;
    if (s == QLatin1String("line")) return Annotation::Kind::Line;
    if (s == QLatin1String("text")) return Annotation::Kind::Text;
    if (s == QLatin1String("image")) return Annotation::Kind::Image;
    *ok = false;
    return Annotation::Kind::Note;
}

// Never returns: fail() raises the error, with WHY appended to a fixed German prefix.
[[noreturn]] void bad(const QString& why)
{
    fail(QStringLiteral("Die gespeicherten Anmerkungen sind beschädigt: %1").arg(why));
}

// Accepts only a JSON number that is whole and within kMaxCoord. A value of 12.5, the string "12"
// and a missing key all fail, so the int conversion neither truncates nor overflows.
int coord(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || std::fabs(v.toDouble()) > kMaxCoord || v.toDouble() != std::floor(v.toDouble()))
        bad(QStringLiteral("„%1“ ist keine gültige Koordinate.").arg(QLatin1String(key)));
    return int(v.toDouble());
}

} // namespace

bool Annotation::operator==(const Annotation& o) const
{
    // Compares every field, including the pixels of an image annotation.
    return kind == o.kind && rect == o.rect && line == o.line && text == o.text && color == o.color
        && width == o.width && image == o.image;
}

QString kindName(Annotation::Kind k)
{
    switch (k) {
    case Annotation::Kind::Note: return QStringLiteral("note");
    case Annotation::Kind::Rectangle: return QStringLiteral("rectangle");
    case Annotation::Kind::Line: return QStringLiteral("line");
    case Annotation::Kind::Text: return QStringLiteral("text");
    case Annotation::Kind::Image: return QStringLiteral("image");
    }
    // Reached only with a value outside the enum.
    return {};
}

QByteArray annotationsToJson(const Annotations& list)
{
    // An empty list gives an empty array, which annotationsFromJson reads back as an empty list.
    if (list.empty())
        return {};
    QJsonArray items;
    for (const Annotation& a : list) {
        QJsonObject o;
        o.insert(QStringLiteral("kind"), kindName(a.kind));
        if (a.kind == Annotation::Kind::Line) {
            o.insert(QStringLiteral("x1"), a.line.x1());
            o.insert(QStringLiteral("y1"), a.line.y1());
            o.insert(QStringLiteral("x2"), a.line.x2());
            o.insert(QStringLiteral("y2"), a.line.y2());
        } else {
            o.insert(QStringLiteral("x"), a.rect.x());
            o.insert(QStringLiteral("y"), a.rect.y());
            o.insert(QStringLiteral("w"), a.rect.width());
            o.insert(QStringLiteral("h"), a.rect.height());
        }
        if (!a.text.isEmpty())
            o.insert(QStringLiteral("text"), a.text);
        // "#rrggbb", or "#aarrggbb" where it is see-through: both read back alike.
        if (a.color.isValid())
            o.insert(QStringLiteral("color"), a.color.name(a.color.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb));
        // Every kind carries a width; the default is left out only where it is not drawn.
        if (a.kind == Annotation::Kind::Line || a.kind == Annotation::Kind::Rectangle
            || a.kind == Annotation::Kind::Text || a.width != Annotation().width)
            o.insert(QStringLiteral("width"), a.width);
        if (a.kind == Annotation::Kind::Image) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            a.image.save(&buf, "PNG");
            // Base64 keeps the PNG bytes inside a JSON string; the reader checks them for the PNG
            // signature before decoding.
            o.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
        }
        items.append(o);
    }
    QJsonObject root;
    // The version key also marks the format; annotationsFromJson accepts no other number.
    root.insert(QStringLiteral("hegemark-annotations"), kFormatVersion);
    root.insert(QStringLiteral("items"), items);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Annotations annotationsFromJson(const QByteArray& json)
{
    Annotations out;
    // Blank input means no annotations, matching what annotationsToJson writes for an empty list.
    if (json.trimmed().isEmpty())
        return out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        bad(QStringLiteral("kein gültiges JSON."));
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("hegemark-annotations"));
    if (!version.isDouble())
        bad(QStringLiteral("die Versionsangabe fehlt."));
    // Only version 1 is read: 1.0 passes, since JSON numbers compare as doubles, while 2 fails.
    if (version.toDouble() != kFormatVersion)
        bad(QStringLiteral("Version %1 wird nicht unterstützt.").arg(version.toDouble()));
    const QJsonValue items = root.value(QStringLiteral("items"));
    if (!items.isArray())
        bad(QStringLiteral("die Liste der Anmerkungen fehlt."));
    for (const QJsonValue& v : items.toArray()) {
        if (!v.isObject())
            bad(QStringLiteral("ein Eintrag ist kein Objekt."));
        const QJsonObject o = v.toObject();
        bool ok = false;
        Annotation a;
        a.kind = kindOf(o.value(QStringLiteral("kind")).toString(), &ok);
        if (!ok)
            bad(QStringLiteral("unbekannte Art „%1“.").arg(o.value(QStringLiteral("kind")).toString()));
        if (a.kind == Annotation::Kind::Line) {
            a.line = QLine(coord(o, "x1"), coord(o, "y1"), coord(o, "x2"), coord(o, "y2"));
        } else {
            // Every non-line kind needs a positive width and height, so a zero-sized entry is
            // rejected rather than kept.
            const int w = coord(o, "w"), h = coord(o, "h");
            if (w <= 0 || h <= 0)
                bad(QStringLiteral("eine Anmerkung hat keine Fläche."));
            a.rect = QRect(coord(o, "x"), coord(o, "y"), w, h);
        }
        a.text = o.value(QStringLiteral("text")).toString();
        if (o.contains(QStringLiteral("color"))) {
            // QColor parses both forms the writer emits, #rrggbb and #aarrggbb.
            a.color = QColor(o.value(QStringLiteral("color")).toString());
            if (!a.color.isValid())
                bad(QStringLiteral("ungültige Farbe."));
        }
        if (o.contains(QStringLiteral("width"))) {
            // A width that is present but not a number reads as -1 and fails the 1 to 1000 check.
            // Fractions in range are truncated, so 2.7 becomes 2.
            const double w = o.value(QStringLiteral("width")).toDouble(-1);
            if (w < 1 || w > 1000)
                bad(QStringLiteral("ungültige Linienbreite."));
            a.width = int(w);
        }
        if (a.kind == Annotation::Kind::Image) {
            const QByteArray png = QByteArray::fromBase64(o.value(QStringLiteral("png")).toString().toLatin1());
            // The bytes must start with the PNG signature before any decoder runs.
            if (png.size() < 8 || !png.startsWith("\x89PNG"))
                bad(QStringLiteral("ein Bild fehlt."));
            QBuffer buf;
            buf.setData(png);
            QImageReader r(&buf, "PNG");
            const QSize s = r.size();
            // The size is read from the header before decoding, so images above 64 Mi pixels, such
            // as 8192 x 8193, are refused without being allocated.
            if (!s.isValid() || qint64(s.width()) * s.height() > 64LL * 1024 * 1024 || !r.read(&a.image))
                bad(QStringLiteral("ein Bild ist nicht lesbar."));
        }
        out.push_back(std::move(a));
    }
    return out;
}

QRect annotationBounds(const Annotation& a)
{
    // A line's box spans its endpoints, normalised so reversed lines work, and grows by the pen
    // width on every side. A line from (10,10) to (50,10) of width 2 gives corners (8,8) and
    // (52,12).
    if (a.kind == Annotation::Kind::Line)
        return QRect(a.line.p1(), a.line.p2()).normalized().adjusted(-a.width, -a.width, a.width, a.width);
    return a.rect;
}

void paintAnnotations(QPainter& p, const Annotations& list)
{
    // save and restore keep the caller's pen, brush and font, which the cases below change.
    p.save();
    for (const Annotation& a : list) {
        // A missing colour draws in black.
        const QColor c = a.color.isValid() ? a.color : QColor(Qt::black);
        switch (a.kind) {
        case Annotation::Kind::Note: {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(kNoteBackground);
            p.drawRect(a.rect);
            QFont f = p.font();
            // Note text is a fifth of the note's height, between 8 and 200 pixels, so an 80-pixel
            // note gets 16-pixel text, inset 4 pixels from the frame.
            f.setPixelSize(qBound(8, a.rect.height() / 5, 200));
            p.setFont(f);
            p.setPen(c);
            p.drawText(a.rect.adjusted(4, 4, -4, -4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, a.text);
            break;
        }
        case Annotation::Kind::Rectangle:
            p.setPen(QPen(c, a.width));
            p.setBrush(Qt::NoBrush);
            p.drawRect(a.rect);
            break;
        case Annotation::Kind::Line:
            p.setPen(QPen(c, a.width));
            p.drawLine(a.line);
            break;
        case Annotation::Kind::Text: {
            QFont f = p.font();
            // Text uses half of its box height, capped at 400 pixels, so a 60-pixel box gives
            // 30-pixel text.
            f.setPixelSize(qBound(8, a.rect.height() / 2, 400));
            p.setFont(f);
            p.setPen(c);
            p.drawText(a.rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, a.text);
            break;
        }
        case Annotation::Kind::Image:
            // The image is scaled to fill rect.
            p.drawImage(a.rect, a.image);
            break;
        }
    }
    p.restore();
}

} // namespace imaging
