// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the application icon's SVG into a square PNG of a given size. Runs at build time, headless:
// QSvgRenderer paints into a QImage, which needs no windowing platform.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SVG SIZE OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString svgPath = QString::fromLocal8Bit(argv[1]);
    bool sizeOk = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&sizeOk);
    const QString outputPath = QString::fromLocal8Bit(argv[3]);
    if (!sizeOk || size <= 0 || size > 4096) {
        std::fprintf(stderr, "tarvolo-render-icon: bad size '%s'\n", argv[2]);
        return 2;
    }

    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tarvolo-render-icon: cannot read SVG '%s'\n", argv[1]);
        return 1;
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }

    if (!image.save(outputPath, "PNG")) {
        std::fprintf(stderr, "tarvolo-render-icon: cannot write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
