#pragma once

#include <QPixmap>

class QByteArray;
class QString;

// Decodes a mod's preview picture, downloaded or picked, within a fixed cost:
// the picture is shown in a 141-pixel label, so it is never decoded larger
// than s_MaxSide on its longer side, keeping its proportions. Where the
// format's reader can decode scaled, it does so while reading; a format that
// must be decoded whole first is read only up to s_MaxUnscaledPixels. Anything
// that does not decode within these bounds gives a null pixmap.
namespace PreviewImage {

constexpr int s_MaxSide = 1024;
constexpr qint64 s_MaxUnscaledPixels = 16000000;

// Detects the format from the bytes.
QPixmap FromData(const QByteArray& bytes);
// Detects the format from the file's name, then from its bytes, as QPixmap(path) does.
QPixmap FromFile(const QString& path);

} // namespace PreviewImage
