#pragma once

#include "app/application.h"
#include "gui.h"
#include "ports.h"

#include <QPushButton>
#include <QRadioButton>

// The program running on COM 1, a pseudo-terminal, with the panel shown.
struct RunningPanel
{
    TestPorts ports{"p"};
    orvix9::Application app;

    RunningPanel()
    {
        app.start();
        gui::click(gui::control<QRadioButton>("frmPort", "Option1"));
        gui::click(gui::control<QPushButton>("frmPort", "CmdOk"));
    }
    PseudoTerminal &device() { return ports.com(1); }
};
