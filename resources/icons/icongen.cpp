// Renders the app's SVG icon as the PNG sizes icon themes look for.
// Usage: tavrel_icongen <icon.svg> <output-dir> <name> <size>...
// writes <output-dir>/<size>x<size>/<name>.png for each size.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // Needs at least one size after the three fixed arguments. Usage errors exit with 2 and read
    // or write failures exit with 1.
    if (argc < 5) {
        std::fprintf(stderr, "usage: tavrel_icongen <icon.svg> <output-dir> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tavrel_icongen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        // A bad size stops the run with 2; icons written for earlier sizes stay in place.
        if (!ok || size <= 0) {
            std::fprintf(stderr, "tavrel_icongen: not a size: %s\n", argv[i]);
            return 2;
        }
        // Filled transparent so areas the SVG leaves empty stay see-through in the PNG.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter sits in its own block so it ends before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Without a target rectangle the SVG is scaled to the whole square image.
            renderer.render(&painter);
        }
        // Both %2 take the size: "out" and 48 give out/48x48, then out/48x48/<name>.png.
        const QString folder = QStringLiteral("%1/%2x%2").arg(outDir).arg(size);
        const QString file = folder + "/" + name + ".png";
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "tavrel_icongen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
