// Developer tool: renders the program's artwork to PNG files, to look at it and to give the
// desktop's icon theme its sizes.
//
//   render_art <folder>
//
// writes toolbar.png and toolbar-x8.png (the strip at 1x and 8x), icon-32-x8.png and
// icon-16-x8.png (each icon drawn at 8x), and tessella-16/32/48/64/128.png: 16 and 32 from
// the matching art, the larger sizes from the 32 x 32 art, all nearest-neighbour.

#include "res/artwork.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// Returns a null image if the art is not well formed, so that a broken row never reaches disk.
QImage ToImage(const IndexedArt& art)
{
    QImage image(art.width, art.height, QImage::Format_ARGB32);
    for (int y = 0; y < art.height; ++y) {
        const char* row = art.rows[y];
        if (std::strlen(row) != static_cast<std::size_t>(art.width))
            return {};
        for (int x = 0; x < art.width; ++x) {
            char c = row[x];
            int index = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (c == '.') {
                image.setPixel(x, y, 0);
            } else if (index >= 0) {
                const RGBQUAD& q = kArtPalette[index];
                image.setPixel(x, y, qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
            } else {
                return {};
            }
        }
    }
    return image;
}

bool Save(const QImage& image, int scale, const QDir& folder, const char* name)
{
    QImage scaled = scale == 1 ? image
        : image.scaled(image.width() * scale, image.height() * scale, Qt::IgnoreAspectRatio,
                       Qt::FastTransformation);
    QString path = folder.filePath(QString::fromUtf8(name));
    if (!scaled.save(path, "PNG")) {
        std::fprintf(stderr, "render_art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_art <output folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "render_art: cannot create %s\n", argv[1]);
        return 1;
    }

    QImage toolbar = ToImage(kToolbarArt128);
    QImage large = ToImage(kIconArt130Large);
    QImage small = ToImage(kIconArt130Small);
    if (toolbar.isNull() || large.isNull() || small.isNull()) {
        std::fprintf(stderr, "render_art: malformed artwork (run test_res)\n");
        return 1;
    }

    bool ok = Save(toolbar, 1, folder, "toolbar.png") && Save(toolbar, 8, folder, "toolbar-x8.png")
        && Save(large, 8, folder, "icon-32-x8.png") && Save(small, 8, folder, "icon-16-x8.png")
        && Save(small, 1, folder, "tessella-16.png") && Save(large, 1, folder, "tessella-32.png");
    for (int size : {48, 64, 128}) {
        QImage scaled = large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ok = ok && Save(scaled, 1, folder, qPrintable(QString("tessella-%1.png").arg(size)));
    }
    return ok ? 0 : 1;
}
