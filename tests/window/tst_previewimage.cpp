// The preview picture's decoding bounds: on its own, and for a picture picked
// with "Change" in the real window.
#include "tests/imagefixtures.h"
#include "window/mainwindow.h"
#include "window/previewimage.h"
#include "windowfixture.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <steam/steam_test_control.h>

using namespace ImageFixtures;
using namespace WindowFixture;

namespace {

// The buffer writes straight into `bytes`, so the array holds the whole encoded picture once
// save() returns and no file on disk is needed.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray jpegOf(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return encoded(image, "JPG");
}

} // namespace

class PreviewImageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here, so this one has to stay first: a peak
    // already raised by an earlier case would hide what this decoding adds.
    void largePngCostsAFewMegabytes();
    void decodedWithinBounds_data();
    void decodedWithinBounds();
    void pickedPictureIsBounded_data();
    void pickedPictureIsBounded();
    void loadingAnimationRunsOnlyWhileShown_data();
    void loadingAnimationRunsOnlyWhileShown();
};

// 16000 x 16000 pixels take a gigabyte decoded whole; scaled while read they
// take a few megabytes. Run first, before other cases raise the peak.
void PreviewImageTest::largePngCostsAFewMegabytes()
{
    const QByteArray png = largePng();
    QVERIFY(png.size() < 1024 * 1024);
    // Taken after the PNG is built, so that the cost of making the fixture is not counted as
    // decoding.
    const long before = peakMemoryKiB();
    const QPixmap preview = PreviewImage::FromData(png);
    // Whole MiB, rounded down: growth of 65535 KiB gives 63 and passes, 65536 KiB gives 64 and
    // fails.
    const long grownMiB = (peakMemoryKiB() - before) / 1024;
    QCOMPARE(preview.size(), QSize(1024, 1024));
    QVERIFY2(grownMiB < 64, qPrintable(QStringLiteral("the decoding took %1 MiB").arg(grownMiB)));
}

void PreviewImageTest::decodedWithinBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QSize>("shown"); // invalid: a null image

    QTest::newRow("small png, as it is") << blackPng(300, 200) << "png" << QSize(300, 200);
    QTest::newRow("1024 on the longer side, as it is") << blackPng(1024, 700) << "png" << QSize(1024, 700);
    // The longer side becomes 1024 and the other keeps the ratio: 1500 * 1024 / 3000 = 512. In the
    // tall row the height is the longer side, so the width follows: 500 * 1024 / 2000 = 256.
    QTest::newRow("wide png, scaled") << blackPng(3000, 1500) << "png" << QSize(1024, 512);
    QTest::newRow("tall png, scaled") << blackPng(500, 2000) << "png" << QSize(256, 1024);
    QTest::newRow("jpeg, scaled") << jpegOf(QSize(2048, 1536)) << "jpg" << QSize(1024, 768);
    // BMP has no scaled decoding: it is decoded whole, then scaled, within the pixel budget only.
    QTest::newRow("bmp within the pixel budget, scaled") << greyBmp(2000, 1000) << "bmp" << QSize(1024, 512);
    QTest::newRow("bmp of exactly 16 million pixels") << greyBmp(4000, 4000) << "bmp" << QSize(1024, 1024);
    // 4100 * 4000 = 16,400,000 pixels, while the row above has exactly 16,000,000 and must still
    // decode: the limit itself is allowed.
    QTest::newRow("bmp over the pixel budget") << greyBmp(4100, 4000) << "bmp" << QSize();
    QTest::newRow("small bmp, as it is") << greyBmp(64, 32) << "bmp" << QSize(64, 32);
    QTest::newRow("not an image") << QByteArray("<html><body>No</body></html>") << "png" << QSize();
    // An empty array still makes a file, as writeFile() compares 0 bytes written with a size of 0,
    // so FromFile() meets an existing file of no length.
    QTest::newRow("nothing") << QByteArray() << "png" << QSize();
}

void PreviewImageTest::decodedWithinBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    QFETCH(QSize, shown);

    const QPixmap fromData = PreviewImage::FromData(bytes);
    QCOMPARE(fromData.isNull(), !shown.isValid());
    // A null pixmap has size 0 x 0 while QSize() is -1 x -1, so comparing the sizes of a rejected
    // picture would fail.
    if (shown.isValid())
        QCOMPARE(fromData.size(), shown);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preview.") + suffix);
    QVERIFY(writeFile(path, bytes));
    const QPixmap fromFile = PreviewImage::FromFile(path);
    QCOMPARE(fromFile.isNull(), !shown.isValid());
    if (shown.isValid())
        QCOMPARE(fromFile.size(), shown);
}

void PreviewImageTest::pickedPictureIsBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("shown"); // invalid: no picture

    QTest::newRow("16000 x 16000 png") << largePng() << "large.png" << QSize(1024, 1024);
    QTest::newRow("bmp over the pixel budget") << greyBmp(4100, 4000) << "large.bmp" << QSize();
}

void PreviewImageTest::pickedPictureIsBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QSize, shown);

    LocalWorkshopTest::Reset();
    // Declared before the window, so it is destroyed after it: the mod's folder exists for as long
    // as the window does.
    QTemporaryDir mods;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    dropFile(&window, writeMod(mods.path(), QStringLiteral("Mod"), ModSpec()));
    const QString picture = mods.filePath(name);
    QVERIFY(writeFile(picture, bytes));

    // Keep the result in a variable: the watch for the dialog ends with it. Nothing is waited for
    // after the click, so the dialog has to open, be answered and close before mouseClick()
    // returns.
    const auto answered = answerNextFileDialog(picture);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ChangePreview")), Qt::LeftButton);
    QVERIFY(answered->shown);

    // The path is taken whatever the picture gives: the upload sends the file itself.
    QCOMPARE(window.GetModDescriptor()->m_PreviewPath, picture);
    const auto* preview = window.findChild<QLabel*>(QStringLiteral("ModPreview"));
    if (shown.isValid()) {
        QVERIFY(previewShowsPicture(preview));
        QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), shown);
    } else {
        QVERIFY(previewIsEmpty(preview));
    }
}

void PreviewImageTest::loadingAnimationRunsOnlyWhileShown_data()
{
    QTest::addColumn<QString>("replacedBy");
    // This row has no branch of its own in the test: the address is a local file, and the download
    // finishes while the final checks wait.
    QTest::newRow("the downloaded preview") << "download";
    QTest::newRow("a picture picked with Change") << "picked";
    QTest::newRow("the empty area of an unpublished mod") << "unpublished";
}

// An idle window with a mod loaded must not keep decoding frames that nobody sees.
void PreviewImageTest::loadingAnimationRunsOnlyWhileShown()
{
    QFETCH(QString, replacedBy);

    LocalWorkshopTest::Reset();
    QTemporaryDir mods;
    const QString picture = mods.filePath(QStringLiteral("preview.png"));
    QVERIFY(writeFile(picture, blackPng(40, 30)));
    // Takes the connection and never answers it: the download stays pending.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString address = replacedBy == QLatin1String("download")
        ? QUrl::fromLocalFile(picture).toString()
        : QStringLiteral("http://127.0.0.1:%1/preview.png").arg(silent.serverPort());
    LocalWorkshopTest::SetPreviewUrlOverride(address.toStdString());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModSpec published;
    // An id other than "0" marks the mod as published, so it has a preview to fetch; a default
    // ModSpec stands for an unpublished one.
    published.id = QStringLiteral("123");
    dropFile(&window, writeMod(mods.path(), QStringLiteral("Published"), published));
    auto* preview = window.findChild<QLabel*>(QStringLiteral("ModPreview"));
    // Kept because the label no longer returns the movie once something replaces it, yet its state
    // is read after that. The movie object must therefore outlive its time in the label.
    QMovie* movie = preview->movie();
    QVERIFY(movie);
    // Checked straight after the drop, before the test waits for anything, so a quick local
    // download has no chance to replace the animation first.
    QCOMPARE(movie->state(), QMovie::Running);

    if (replacedBy == QLatin1String("picked")) {
        const auto answered = answerNextFileDialog(picture);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ChangePreview")), Qt::LeftButton);
        QVERIFY(answered->shown);
    } else if (replacedBy == QLatin1String("unpublished")) {
        dropFile(&window, writeMod(mods.path(), QStringLiteral("Unpublished"), ModSpec()));
    }
    // Leaving the label is not enough: a movie taken off a label goes on running until it is
    // stopped, hence the second check.
    QTRY_VERIFY(!preview->movie());
    QTRY_COMPARE(movie->state(), QMovie::NotRunning);
}

QTEST_MAIN(PreviewImageTest)
#include "tst_previewimage.moc"
