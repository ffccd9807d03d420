// The glyphs, the window icon and the About logo, drawn on the pixel grid.
#include "gui/Glyphs.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QSvgRenderer>

namespace kardel {

namespace {

// Paints the program's small pictures with QPainter. Glyph opens a painter on a transparent image
// and hands it to one drawing function chosen by index; these functions set their own pen and
// brush and leave beginning and ending the painter to Glyph. KardelIcon renders an SVG resource at
// several sizes, and AboutLogo fills letter outlines scaled to the size asked for. The public
// functions paint on a QImage and convert it to a QPixmap last.
const QColor kOutline(64, 64, 64);

void DrawOpenFolder(QPainter& p)
{
    // Back of the folder with its tab, then the opened front flap.
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(230, 184, 60));
    p.drawPolygon(QPolygon({{1, 3}, {5, 3}, {6, 4}, {12, 4}, {12, 13}, {1, 13}}));
    p.setBrush(QColor(255, 220, 110));
    p.drawPolygon(QPolygon({{1, 13}, {4, 7}, {15, 7}, {12, 13}}));
}

void DrawFloppyDisk(QPainter& p)
{
    p.setPen(QColor(16, 24, 64));
    p.setBrush(QColor(48, 72, 160));
    // The one-pixel outline adds a pixel each way: 13 from 1 covers pixels 1 to 14, leaving a
    // margin of one.
    p.drawRect(1, 1, 13, 13);
    // Metal shutter with its slot, and the white label.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(208, 208, 208));
    // Without a pen a rectangle fills exactly its size, here columns 4 to 11.
    p.drawRect(4, 1, 8, 5);
    p.setBrush(QColor(48, 72, 160));
    p.drawRect(9, 2, 2, 3);
    p.setBrush(Qt::white);
    p.drawRect(3, 8, 10, 6);
    // The pen was off for the fills; without a new one the label's lines would not show.
    p.setPen(QColor(160, 160, 160));
    p.drawLine(4, 10, 11, 10);
    p.drawLine(4, 12, 11, 12);
}

void DrawRunTriangle(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(128, 0, 0));
    p.setBrush(QColor(224, 0, 0));
    // Half-pixel corners centre the upright edge on pixel column 4, so it stays sharp under
    // antialiasing.
    p.drawPolygon(QPolygonF({{4.5, 2.5}, {12.5, 8.0}, {4.5, 13.5}}));
}

void DrawQuestionMark(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(16);
    QPainterPath path;
    // A path, unlike drawn text, can be measured and takes both an outline and a fill.
    path.addText(0, 0, font, QStringLiteral("?"));
    const QRectF box = path.boundingRect();
    // Text starts at its baseline, so the box is moved by its centre: one at (4, -6) shifts by (4,
    // 14) to reach (8, 8).
    path.translate(8.0 - box.center().x(), 8.0 - box.center().y());
    p.setPen(QPen(QColor(128, 96, 0), 1.0));
    p.setBrush(QColor(255, 216, 0));
    p.drawPath(path);
}

void DrawStopSquare(QPainter& p)
{
    p.setPen(QColor(128, 0, 0));
    p.setBrush(QColor(224, 0, 0));
    // MainWindow::showRunLook paints this over the run triangle, which stays visible outside
    // pixels 3 to 12.
    p.drawRect(3, 3, 9, 9);
}

void DrawTextSheet(QPainter& p)
{
    // A page with a folded corner and lines of text.
    p.setPen(kOutline);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({{2, 1}, {10, 1}, {13, 4}, {13, 14}, {2, 14}}));
    p.drawPolyline(QPolygon({{10, 1}, {10, 4}, {13, 4}}));
    p.setPen(QColor(40, 60, 150));
    // Lines at y = 6, 8, 10 and 12; the last stops at x = 8 like the end of a paragraph.
    for (int y = 6; y <= 12; y += 2) p.drawLine(4, y, y == 12 ? 8 : 11, y);
    p.drawLine(4, 4, 8, 4);
}

void DrawChart(QPainter& p)
{
    // Two axes, the experimental points and a model curve rising to its sill.
    p.setPen(kOutline);
    p.drawLine(1, 1, 1, 14);
    p.drawLine(1, 14, 14, 14);
    // Switched on after the axes, which would blur over two pixel rows at whole coordinates.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath curve(QPointF(2.0, 12.5));
    curve.cubicTo(QPointF(5.0, 5.0), QPointF(8.0, 3.0), QPointF(14.5, 3.0));
    p.setPen(QPen(QColor(0, 120, 0), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(31, 90, 190));
    for (const QPointF& point : {QPointF(4.0, 9.5), QPointF(7.0, 4.5), QPointF(10.5, 4.0), QPointF(13.0, 2.0)})
        p.drawEllipse(point, 1.6, 1.6);
}

} // namespace

QPixmap Glyph(GlyphIndex index)
{
    QImage image(kGlyphSize, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    switch (index) {
    case GlyphIndex::OpenFolder: DrawOpenFolder(p); break;
    case GlyphIndex::FloppyDisk: DrawFloppyDisk(p); break;
    case GlyphIndex::RunTriangle: DrawRunTriangle(p); break;
    case GlyphIndex::QuestionMark: DrawQuestionMark(p); break;
    case GlyphIndex::StopSquare: DrawStopSquare(p); break;
    case GlyphIndex::TextSheet: DrawTextSheet(p); break;
    case GlyphIndex::Chart: DrawChart(p); break;
    // An index without a case gives a fully transparent picture, so a new glyph needs its case
    // here as well as a higher kGlyphCount.
    default: break;
    }
    p.end();
    return QPixmap::fromImage(image);
}

QIcon KardelIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/kardel.svg"));
    QIcon icon;
    // Each size is rendered from the vectors, which stay sharper than one scaled bitmap.
    for (const int size : {16, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        renderer.render(&p);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// All measures are fractions of `size`, which must not be empty, as a null image cannot be painted
// on.
QPixmap AboutLogo(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal h = size.height();
    const qreal w = size.width();

    QFont gammaFont(QStringLiteral("DejaVu Serif"));
    gammaFont.setStyleHint(QFont::Serif);
    gammaFont.setItalic(true);
    gammaFont.setPixelSize(static_cast<int>(h * 0.95));
    QPainterPath gamma;
    gamma.addText(0, 0, gammaFont, QString(QChar(0x03B3)));  // lower-case gamma
    const QRectF gbox = gamma.boundingRect();
    // Centres the letter's outline, not its text line: in a 200 x 100 logo at (80, 47).
    gamma.translate(w * 0.40 - gbox.center().x(), h * 0.47 - gbox.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 0, 0));
    p.drawPath(gamma);

    QFont mFont(QStringLiteral("DejaVu Serif"));
    mFont.setStyleHint(QFont::Serif);
    mFont.setItalic(true);
    mFont.setBold(true);
    mFont.setPixelSize(static_cast<int>(h * 0.38));
    QPainterPath m;
    m.addText(0, 0, mFont, QStringLiteral("M"));
    const QRectF mbox = m.boundingRect();
    // Anchored by its right and bottom edges, at (194, 95) in a 200 x 100 logo; drawn second, it
    // covers the gamma where they overlap.
    m.translate(w * 0.97 - mbox.right(), h * 0.95 - mbox.bottom());
    p.setBrush(QColor(0, 40, 200));
    p.drawPath(m);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace kardel
