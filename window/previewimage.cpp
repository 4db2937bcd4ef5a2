#include "previewimage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

namespace {

QPixmap decode(QImageReader& reader)
{
    // size() reads the header alone, so nothing large has been allocated yet.
    const QSize size = reader.size();
    // An unreadable header gives an invalid size, which counts as empty too.
    if (size.isEmpty())
        return QPixmap();

    if (size.width() > PreviewImage::s_MaxSide || size.height() > PreviewImage::s_MaxSide) {
        // Without its own scaled decoding the reader decodes the whole image and scales it after.
        const qint64 pixels = qint64(size.width()) * size.height();
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) && pixels > PreviewImage::s_MaxUnscaledPixels)
            return QPixmap();
        QSize scaled = size.scaled(PreviewImage::s_MaxSide, PreviewImage::s_MaxSide, Qt::KeepAspectRatio);
        scaled = scaled.expandedTo(QSize(1, 1));
        reader.setScaledSize(scaled);
    }

    // A failed read gives a null image, and with it a null pixmap.
    return QPixmap::fromImage(reader.read());
}

} // namespace

QPixmap PreviewImage::FromData(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QPixmap();
    QImageReader reader(&buffer);
    return decode(reader);
}

QPixmap PreviewImage::FromFile(const QString& path)
{
    QImageReader reader(path);
    return decode(reader);
}
