#pragma once

#include "line/declarations.h"
#include "serial/portsurvey.h"
#include "serial/serialport.h"
#include "ui/portwindow.h"

#include <QObject>
#include <QString>

namespace orvix9 {

// The choice of a port: the port window, the ports it offers (those that
// open, found by its PortSurvey) and the user's choice, which stands while its
// port is there and is the port chosen in `Declarations`. It never opens the
// chosen port: it says which one, and is told when that failed.
class PortChoice : public QObject
{
    Q_OBJECT

public:
    // `line` is the port the program opens once one is chosen: while it is
    // open, no port is looked at.
    PortChoice(Declarations &declarations, const SerialPort &line,
               const QString &systemRoot = QStringLiteral("/"), QObject *parent = nullptr);
    ~PortChoice() override;

    // Brings the port window up with nothing chosen and offers the ports that
    // open; from then on it follows the ports plugged in and pulled out.
    void start();
    // The chosen port is in use, or the program ends: no more looking, and
    // the window goes.
    void stop();
    // `line` is opening COM `portNumber` at `path` without waiting (a device
    // server): the window says so and takes no other choice meanwhile; no
    // port is looked at, lest a probe take the server from the open.
    // openFailed() or stop() ends it.
    void connecting(int portNumber, const QString &path);
    // `line` did not open at `path` as COM `portNumber`: the user is told why,
    // and the port is shown as it was found just now.
    void openFailed(int portNumber, const QString &path, SerialPort::OpenResult opened);
    // A warning over the port window; closing it looks at the ports once more.
    void tellUser(const QString &text);

signals:
    // "Ok" on a chosen port: its path, and what was found there when it was
    // offered (PortSlot::identity), for the open to make sure it still is.
    void confirmed(int portNumber, const QString &path, const QString &identity);
    // "Annuler", or the window's close box.
    void cancelled();

private:
    void refresh();
    // The survey's findings, in words, on the port window.
    void showPorts();
    void select(int portNumber);
    void confirm();

    Declarations &m_declarations;
    const SerialPort &m_line;
    PortSurvey m_survey;
    PortWindow m_window;
};

} // namespace orvix9
