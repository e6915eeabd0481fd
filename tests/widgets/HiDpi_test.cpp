// At a device pixel ratio of 2 (QT_SCALE_FACTOR=2) the control keeps its logical size and
// draws every device pixel: its picture is twice the width and height of the one the demo
// host renders at ratio 1, with detail finer than a logical pixel (not a blown-up copy).

#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 2x2 blocks of device pixels that are not all one colour. A picture painted at ratio 1 and
// scaled up has none.
int finerThanLogicalPixels(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y + 1 < rgb.height(); y += 2) {
        for (int x = 0; x + 1 < rgb.width(); x += 2) {
            const QRgb p = rgb.pixel(x, y);
            if (rgb.pixel(x + 1, y) != p || rgb.pixel(x, y + 1) != p || rgb.pixel(x + 1, y + 1) != p)
                ++count;
        }
    }
    return count;
}

// The demo host's picture of a screen at the given scale factor, from a process of its own.
QImage hostPicture(const QString &scale, const QString &screen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("screen.png");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", scale);
    host.setProcessEnvironment(env);
    host.start(qEnvironmentVariable("PRJDARO_TEST_BIN_DIR") + "/app/login-host",
               {"--screenshot", file, "--screen", screen});
    if (!host.waitForFinished(60000) || host.exitCode() != 0)
        qWarning("login-host: %s", host.readAllStandardError().constData());
    return QImage(file);
}

}  // namespace

class HiDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void drawsAtRatioTwo();
    void hostPictureTwiceTheSize();
};

void HiDpiTest::drawsAtRatioTwo()
{
    TempStation station;
    station.insertRow(sampleRow("123-45-6789", "Jane", "Doe"));
    ShownControl s;
    QCOMPARE(s.control->devicePixelRatioF(), 2.0);
    s.enterNumber("123-45-6789");

    const QPixmap picture = s.control->grab();
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    QCOMPARE(picture.size(), s.control->size() * 2);
    // The text is drawn with the device's pixels, not a ratio-1 drawing scaled up.
    QVERIFY2(finerThanLogicalPixels(picture.toImage()) > 1000, "the picture is a scaled-up ratio-1 drawing");
    const QPixmap name = s.child<QLabel>("lblName")->grab();
    QVERIFY(finerThanLogicalPixels(name.toImage()) > 50);
}

void HiDpiTest::hostPictureTwiceTheSize()
{
    const QImage one = hostPicture("1", "registered");
    const QImage two = hostPicture("2", "registered");
    QVERIFY(!one.isNull() && !two.isNull());
    QCOMPARE(two.size(), one.size() * 2);
    QCOMPARE(finerThanLogicalPixels(one.scaled(one.size() * 2)), 0);  // what a blown-up copy gives
    QVERIFY(finerThanLogicalPixels(two) > 1000);
}

int main(int argc, char *argv[])
{
    // Set before the application reads it, as a HiDPI desktop does.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HiDpi_test.moc"
