#include "ui/look.h"
#include "ui/mainwindow.h"
#include "ui/portwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTest>

#include <cmath>
#include <memory>

using namespace orvix9;

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines
// define them.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::unique_ptr<QWidget> makeWindow(const QString &which)
{
    if (which == QLatin1String("frmMain"))
        return std::make_unique<MainWindow>();
    auto ports = std::make_unique<PortWindow>();
    for (int n = 1; n <= PortCount; ++n)
        ports->offerPort(n, true, {});
    // "Ok" takes the focus once a port is chosen.
    ports->findChild<QRadioButton *>("Option1")->click();
    return ports;
}

QImage grabbed(QWidget *control)
{
    return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The control that has the keyboard's focus shows it at 3:1 or more against
// what is drawn there without the focus, measured on the pixels drawn; and
// with no focus anywhere the windows look as plain Fusion draws them. Run at
// 1x and again at 2x (QT_SCALE_FACTOR).
class TestFocusVisible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { look::useStyle(); }
    void theFocusStandsOut_data();
    void theFocusStandsOut();
    void withoutFocusTheWindowsLookAsBefore_data();
    void withoutFocusTheWindowsLookAsBefore();
};

void TestFocusVisible::theFocusStandsOut_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("other"); // takes the focus for the picture without it

    QTest::newRow("Ok") << "frmPort" << "CmdOk" << "CmdAnnuler";
    QTest::newRow("Annuler") << "frmPort" << "CmdAnnuler" << "CmdOk";
    QTest::newRow("COM 1") << "frmPort" << "Option1" << "CmdOk";
    QTest::newRow("Top 2") << "frmMain" << "Check_Player6" << "Check_Player1";
    QTest::newRow("None") << "frmMain" << "Check_None" << "Check_Player1";
}

void TestFocusVisible::theFocusStandsOut()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, other);

    const auto shown = makeWindow(window);
    shown->show();
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));
    auto *target = shown->findChild<QAbstractButton *>(control);
    auto *elsewhere = shown->findChild<QAbstractButton *>(other);
    QVERIFY(target && elsewhere && target->isEnabled());

    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());
    const QImage without = grabbed(target);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    const QImage with = grabbed(target);
    QCOMPARE(with.size(), without.size());

    // Each pixel the focus changed, against the pixel it replaced.
    int changed = 0;
    int strong = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb before = without.pixel(x, y), after = with.pixel(x, y);
            if (before == after)
                continue;
            ++changed;
            if (contrast(before, after) >= 3.0)
                ++strong;
        }
    }
    // An outline around a caption or inside a button: some 40 pixels at
    // least at 1x, twice as many rows and columns of them at 2x.
    const qreal ratio = target->devicePixelRatioF();
    const int outline = static_cast<int>(40 * ratio);
    QVERIFY2(strong >= outline, qPrintable(QStringLiteral("%1 pixels changed, %2 at 3:1 or more, "
                                                          "%3 wanted (scale %4)")
                                               .arg(changed)
                                               .arg(strong)
                                               .arg(outline)
                                               .arg(ratio)));
}

void TestFocusVisible::withoutFocusTheWindowsLookAsBefore_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("port window") << "frmPort";
    QTest::newRow("control panel") << "frmMain";
}

void TestFocusVisible::withoutFocusTheWindowsLookAsBefore()
{
    QFETCH(QString, window);

    const auto shown = makeWindow(window);
    shown->show();
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    QTRY_VERIFY(!QApplication::focusWidget());
    const QImage ours = grabbed(shown.get());

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage fusion = grabbed(shown.get());
    look::useStyle();
    QCOMPARE(ours, fusion);
}

QTEST_MAIN(TestFocusVisible)
#include "tst_focusvisible.moc"
