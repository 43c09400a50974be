#include "ui/look.h"
#include "ui/mainwindow.h"
#include "ui/portwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

using namespace orvix9;

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface && iface->isValid() ? iface : nullptr;
}

} // namespace

// What a screen reader is told of both windows: what each window is, what
// each box is, which output and which input it stands for.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { look::useStyle(); }
    void windowsAreAFrameAndADialog();
    void thePortsFormANamedGroup();
    void eachBoxSaysItsOutputAndTheInputItDrives_data();
    void eachBoxSaysItsOutputAndTheInputItDrives();
    void eachIndicatorNamesItsInput();
};

void TestAccessibility::windowsAreAFrameAndADialog()
{
    MainWindow panel;
    PortWindow ports;
    QAccessibleInterface *main = accessible(&panel);
    QAccessibleInterface *port = accessible(&ports);
    QVERIFY(main && port);
    // A Window is AT-SPI's "frame"; a mere client area would be a "filler".
    QCOMPARE(main->role(), QAccessible::Window);
    QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Programme de test de l'ORVIX 9"));
    QCOMPARE(port->role(), QAccessible::Dialog);
    QCOMPARE(port->text(QAccessible::Name), QStringLiteral("Sélection du port de communication"));

    // The panel's frame is a named group that holds the boxes.
    QAccessibleInterface *frame = accessible(panel.findChild<QWidget *>("Frame1"));
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Grouping);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Panneau de Contrôle de l'ORVIX9"));
    QCOMPARE(frame->parent()->object(), &panel);
    // Within it, nothing is told as a window but the window itself.
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface *child = frame->child(i);
        QVERIFY2(child->role() != QAccessible::Window && child->role() != QAccessible::Border,
                 qPrintable(child->object()->objectName()));
    }
}

void TestAccessibility::thePortsFormANamedGroup()
{
    PortWindow ports;
    for (int n = 1; n <= PortCount; ++n)
        ports.offerPort(n, n % 2 == 1, {});
    QAccessibleInterface *group = accessible(ports.findChild<QFrame *>("Frame1"));
    QVERIFY(group);
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Port de communication"));
    // The option buttons are read as members of the group, in order.
    QStringList options;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface *child = group->child(i);
        if (child->role() == QAccessible::RadioButton)
            options << child->text(QAccessible::Name);
    }
    QCOMPARE(options, (QStringList{"COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7",
                                   "COM 8"}));
    QVERIFY(accessible(ports.findChild<QRadioButton *>("Option2"))->state().disabled);
}

void TestAccessibility::eachBoxSaysItsOutputAndTheInputItDrives_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("told");

    const char *captions[] = {"Player 1", "Player 2", "Player 3", "Player 4",
                              "Top 1",    "Top 2",    "Top 3",    "Top 4"};
    for (int k = 1; k <= 8; ++k) {
        QTest::addRow("%s", captions[k - 1])
            << QStringLiteral("Check_Player%1").arg(k) << QString::fromLatin1(captions[k - 1])
            << QStringList{QStringLiteral("Sortie %1\u00A0:").arg(k),
                           QStringLiteral("l'entrée %1, «\u00A0Start In %1\u00A0»").arg(k)};
    }
    QTest::newRow("None") << "Check_None" << "None"
                          << QStringList{QStringLiteral("fonction 10 au lieu de 2"),
                                         QStringLiteral("les sorties cochées partent telles quelles")};
}

void TestAccessibility::eachBoxSaysItsOutputAndTheInputItDrives()
{
    QFETCH(QString, box);
    QFETCH(QString, caption);
    QFETCH(QStringList, told);

    MainWindow panel;
    auto *check = panel.findChild<QCheckBox *>(box);
    QVERIFY(check);
    QAccessibleInterface *iface = accessible(check);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    // The caption stays the device's signal name.
    QCOMPARE(iface->text(QAccessible::Name), caption);
    const QString description = iface->text(QAccessible::Description);
    for (const QString &words : told)
        QVERIFY2(description.contains(words), qPrintable(description));
    // The mouse is told the same as the screen reader.
    QCOMPARE(check->toolTip(), description);
}

void TestAccessibility::eachIndicatorNamesItsInput()
{
    MainWindow panel;
    for (int k = 1; k <= 8; ++k) {
        auto *input = panel.findChild<QLabel *>(QStringLiteral("Label_Start_In%1").arg(k));
        QVERIFY(input);
        QVERIFY2(input->toolTip().startsWith(QStringLiteral("Entrée %1\u00A0:").arg(k)),
                 qPrintable(input->toolTip()));
        QAccessibleInterface *iface = accessible(input);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Start In %1").arg(k));
        // Its state, in words, before any status frame.
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("inconnu"));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
