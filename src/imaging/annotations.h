#pragma once
// Annotations that lie over a page: notes, rectangles, lines, texts and pictures, in image
// pixels. A TIFF page keeps them in a private tag as versioned JSON:
//   {"hegemark-annotations":1,"items":[{"kind":"note","x":10,"y":20,"w":200,"h":80,"text":"Grenze"}]}
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLine>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace imaging {

struct Annotation {
    enum class Kind { Note, Rectangle, Line, Text, Image };
    Kind kind = Kind::Note;
    QRect rect;          // note, rectangle, text, image
    QLine line;          // line
    QString text;        // note, text
    QColor color;        // frame, line or text colour; note background stays yellow
    int width = 2;       // pen width of a rectangle or line
    QImage image;        // image annotation

    bool operator==(const Annotation& o) const;
};

using Annotations = std::vector<Annotation>;

// The JSON text a TIFF page stores; empty for no annotations.
QByteArray annotationsToJson(const Annotations& a);
// Reads the stored text; raises db::Error (German) for anything but a well-formed version 1
// list with values inside the image's reach.
Annotations annotationsFromJson(const QByteArray& json);

// Draws A in image coordinates (the painter's transform maps them to the device).
void paintAnnotations(QPainter& p, const Annotations& a);
// Bounding rectangle of one annotation in image pixels.
QRect annotationBounds(const Annotation& a);

QString kindName(Annotation::Kind k); // "note", "rectangle", "line", "text", "image"

} // namespace imaging
