#pragma once

#include "app/application.h"
#include "gui.h"
#include "ports.h"
#include "protocol/clock.h"
#include "protocol/frame.h"
#include "ui/look.h"
#include "ui/portwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// The whole program in this process, started as main() starts it, and what a
// person sees of it and does with it. The tests and the benchmark drive it
// through its windows only.
class Program
{
public:
    // systemRoot: where the serial devices are looked for; a fake tree in a
    // test that needs one.
    // clock: what the line's quiet gap is measured on; one the test holds
    // still keeps the gap from passing however slowly the test runs.
    explicit Program(const QString &systemRoot = QStringLiteral("/"),
                     orvix9::Clock clock = orvix9::steadyClock)
        : m_application(systemRoot, std::move(clock))
    {
        m_application.start();
    }

    orvix9::Application &application() { return m_application; }

    static QWidget *portWindow() { return gui::window("frmPort"); }
    static QWidget *mainWindow() { return gui::window("frmMain"); }
    static QRadioButton *option(int n)
    {
        return gui::control<QRadioButton>("frmPort", QStringLiteral("Option%1").arg(n));
    }
    static QPushButton *ok() { return gui::control<QPushButton>("frmPort", "CmdOk"); }
    static QPushButton *cancel() { return gui::control<QPushButton>("frmPort", "CmdAnnuler"); }
    static QCheckBox *box(const QString &name) { return gui::control<QCheckBox>("frmMain", name); }
    static QLabel *input(int k)
    {
        return gui::control<QLabel>("frmMain", QStringLiteral("Label_Start_In%1").arg(k));
    }

    // COM n, then Ok; true once the panel is up.
    [[nodiscard]] static bool choosePort(int n)
    {
        QRadioButton *com = option(n);
        if (!com || !com->isEnabled() || !portWindow()->isVisible())
            return false;
        gui::click(com);
        if (!com->isChecked())
            return false;
        gui::click(ok());
        return QTest::qWaitFor(
            [] { return mainWindow()->isVisible() && !portWindow()->isVisible(); });
    }

    // "1-3-----": the ports that may be chosen.
    static QString enabledOptions()
    {
        QString text;
        for (int n = 1; n <= orvix9::PortCount; ++n)
            text += option(n)->isEnabled() ? QString::number(n) : QStringLiteral("-");
        return text;
    }

    // The inputs that show red, 1 to 8.
    static QList<int> litInputs()
    {
        QList<int> lit;
        for (int k = 1; k <= orvix9::frame::ChannelCount; ++k) {
            if (gui::textColour(input(k)) == QColor(255, 0, 0))
                lit << k;
        }
        return lit;
    }

    // The outputs whose boxes are checked, as a mask.
    static int outputMask()
    {
        int mask = 0;
        for (int k = 1; k <= orvix9::frame::ChannelCount; ++k) {
            if (box(QStringLiteral("Check_Player%1").arg(k))->isChecked())
                mask |= orvix9::frame::weightOf(k);
        }
        return mask;
    }

    // The message on the screen over the port window, if any.
    static QMessageBox *message()
    {
        for (QMessageBox *shown : portWindow()->findChildren<QMessageBox *>()) {
            if (shown->isVisible())
                return shown;
        }
        return nullptr;
    }

private:
    // Before any window is made, as main() does.
    struct Style
    {
        Style() { orvix9::look::useStyle(); }
    } m_style;
    orvix9::Application m_application;
};

// The program running on COM 1, a pseudo-terminal, with the panel shown.
struct RunningPanel
{
    explicit RunningPanel(
        orvix9::Clock clock = orvix9::steadyClock)
        : program(QStringLiteral("/"), std::move(clock))
    {
        // Why COM 1 could not be chosen, as the port window tells the user:
        // a test that stops at "ready" says no more than that.
        if (!ready) {
            const QWidget *window = Program::portWindow();
            const QRadioButton *com = Program::option(1);
            qWarning("COM 1 not chosen: port window %s, COM 1 %s: %s",
                     !window ? "missing" : window->isVisible() ? "shown" : "hidden",
                     !com ? "missing" : com->isEnabled() ? "enabled" : "disabled",
                     com ? qPrintable(com->toolTip()) : "");
        }
    }

    TestPorts ports{"p"};
    Program program;
    bool ready = Program::choosePort(1);

    PseudoTerminal &device() { return ports.com(1); }
};
