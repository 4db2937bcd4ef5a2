// Image files for the tests of the preview's bounds, written byte by byte: a
// test must not hold the gigabyte that a large picture takes once decoded.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <sys/resource.h>
#include <zlib.h>

namespace ImageFixtures {

inline void appendBigEndian(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

inline void appendLittleEndian(QByteArray& out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

inline void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    appendBigEndian(out, quint32(data.size()));
    out.append(body);
    appendBigEndian(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A black RGB PNG of any size. Its rows are compressed one at a time, so a
// 16000 x 16000 picture (a gigabyte decoded) costs the test about a megabyte.
inline QByteArray blackPng(int width, int height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, not interlaced
    appendPngChunk(png, "IHDR", header);

    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray row(1 + 3 * width, '\0'); // filter byte "none", then the pixels
    QByteArray compressed;
    char buffer[1 << 16];
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof(buffer);
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer, int(sizeof(buffer) - stream.avail_out));
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

// The picture of the preview that took a gigabyte: 16000 x 16000 pixels in
// under 1 MiB of PNG. Made once per test program; it takes a few seconds.
inline QByteArray largePng()
{
    static const QByteArray png = blackPng(16000, 16000);
    return png;
}

// An 8-bit grey BMP, uncompressed: a format that Qt can only decode whole.
inline QByteArray greyBmp(int width, int height)
{
    const int rowBytes = (width + 3) / 4 * 4;
    const int paletteBytes = 256 * 4;
    const int dataOffset = 14 + 40 + paletteBytes;
    QByteArray bmp("BM", 2);
    appendLittleEndian(bmp, quint32(dataOffset + rowBytes * height), 4);
    appendLittleEndian(bmp, 0, 4);
    appendLittleEndian(bmp, quint32(dataOffset), 4);
    appendLittleEndian(bmp, 40, 4); // BITMAPINFOHEADER
    appendLittleEndian(bmp, quint32(width), 4);
    appendLittleEndian(bmp, quint32(height), 4);
    appendLittleEndian(bmp, 1, 2); // planes
    appendLittleEndian(bmp, 8, 2); // bits per pixel
    appendLittleEndian(bmp, 0, 4); // no compression
    appendLittleEndian(bmp, quint32(rowBytes * height), 4);
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 256, 4);
    appendLittleEndian(bmp, 0, 4);
    for (int grey = 0; grey < 256; ++grey)
        appendLittleEndian(bmp, quint32(grey * 0x010101), 4);
    bmp.append(QByteArray(rowBytes * height, char(0x80)));
    return bmp;
}

// The most memory this process has held at any one time, in kilobytes.
inline long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace ImageFixtures
