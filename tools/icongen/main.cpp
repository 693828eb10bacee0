// Paints the application icon: an orange square with a white broadcast symbol (a dot and two
// quarter-circle arcs) that casts a long dark shadow to the lower right. Writes a 116 x 117
// RGBA PNG to the path given as the only argument.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cstdio>

namespace {

constexpr int kWidth = 116;
constexpr int kHeight = 117;
constexpr int kShadowLength = 90;

QPainterPath broadcastSymbol() {
    const QPointF centre(36, 81);
    QPainterPath symbol;
    symbol.addEllipse(centre, 10, 10);
    QPainterPathStroker stroker;
    stroker.setWidth(11);
    stroker.setCapStyle(Qt::RoundCap);
    for (double radius : {31.0, 53.0}) {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0);
        arc.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0, 90);
        symbol.addPath(stroker.createStroke(arc));
    }
    return symbol.simplified();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath square;
    square.addRoundedRect(QRectF(3, 3, kWidth - 6, kHeight - 6), 16, 16);
    p.fillPath(square, QColor(0xF5, 0x8A, 0x1F));

    const QPainterPath symbol = broadcastSymbol();
    p.setClipPath(square);
    for (int step = kShadowLength; step > 0; --step) {
        p.fillPath(symbol.translated(step, step), QColor(0xB8, 0x5A, 0x0C));
    }
    p.setClipping(false);
    p.fillPath(symbol, Qt::white);
    p.end();

    if (!image.save(argv[1], "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
