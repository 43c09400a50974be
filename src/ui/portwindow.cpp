/*
 * Builds the fixed-size window for picking a serial port and turns clicks, keys and the close box
 * into three signals: port chosen, choice confirmed, choice given up. It never hides itself:
 * whoever owns it offers the ports one by one and acts on the signals. "Ok" starts disabled, and
 * choosing a port enables it. An event filter on the buttons adds Return on a focused push button
 * and a double-click that chooses and confirms a port in one go.
 */
#include "ui/portwindow.h"

#include "ui/look.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace orvix9 {

PortWindow::PortWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmPort"));
    setWindowTitle(QStringLiteral("Sélection du port de communication"));
    setFixedSize(look::px(5895), look::px(2370));
    setFont(look::arial(8.25));
    look::setBackground(this, look::WindowBackground);
    look::setAccessibleRole(this, QAccessible::Dialog);

    const QFont bold = look::arial(8.25, true);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(look::twips(240, 90, 5385, 1635));
    look::setBackground(frame, look::FrameBackground);
    // The eight ports as one group, named as the label above them says.
    look::setAccessibleRole(frame, QAccessible::Grouping);
    frame->setAccessibleName(QStringLiteral("Port de communication"));
    m_frame = frame;

    m_label = new QLabel(QStringLiteral("Sélectionner le port de communication :"), frame);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setFont(bold);
    look::placeWhole(m_label, look::twips(1080, 240, 3345, 255));

    m_group = new QButtonGroup(this);
    static constexpr int lefts[] = {270, 1590, 2910, 4230};
    // Button ids are the port numbers, so a test for n > 0 tells a port from the group's -1 for
    // "no button". The ports fill two rows of four: for COM 5, (5 - 1) % 4 = 0 gives left 270, and
    // the top is 1080, right below COM 1.
    for (int n = 1; n <= PortCount; ++n) {
        auto *option = new QRadioButton(QStringLiteral("COM %1").arg(n), frame);
        option->setObjectName(QStringLiteral("Option%1").arg(n));
        option->setFont(bold);
        look::placeWhole(option, look::twips(lefts[(n - 1) % 4], n <= 4 ? 600 : 1080, 1000, 375));
        option->installEventFilter(this);
        m_group->addButton(option, n);
        m_options[n - 1] = option;
    }
    // idClicked does not follow setChecked(), so clearing the selection from code emits no
    // portSelected. The lambda reads m_ok only when it runs, which is why it can be connected
    // before that button exists.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int n) {
        m_ok->setEnabled(true);
        emit portSelected(n);
    });

    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("CmdOk"));
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("CmdAnnuler"));
    for (QPushButton *button : {m_ok, m_cancel}) {
        button->setFont(bold);
        button->setAutoDefault(false);
        button->setDefault(false);
        look::setBackground(button, look::FrameBackground);
        button->installEventFilter(this);
    }
    look::placeWhole(m_ok, look::twips(2880, 1830, 1275, 465));
    look::placeWhole(m_cancel, look::twips(4380, 1830, 1245, 465));

    // In the free space left of the buttons, only while it has something to
    // say.
    m_connecting = new QLabel(QStringLiteral("Connexion en cours\u2026"), this);
    m_connecting->setObjectName(QStringLiteral("LabelConnexion"));
    m_connecting->setGeometry(look::twips(240, 1830, 2520, 465));
    m_connecting->hide();
    connect(m_ok, &QPushButton::clicked, this, &PortWindow::confirmed);
    connect(m_cancel, &QPushButton::clicked, this, &PortWindow::cancelled);

    look::showFocusAtOnce(this);

    setTabOrder(m_ok, m_cancel);
    setTabOrder(m_cancel, m_options[0]);
    for (int i = 1; i < PortCount; ++i)
        setTabOrder(m_options[i - 1], m_options[i]);
    // The first in the tab order that can take it: "Ok" waits for a port.
    m_cancel->setFocus();

    resetPorts();
}

void PortWindow::resetPorts()
{
    m_ok->setEnabled(false);
    for (QRadioButton *option : m_options) {
        option->setEnabled(false);
        option->setToolTip({});
    }
    m_label->setToolTip({});
}

void PortWindow::offerPort(int portNumber, bool available, const QString &toolTip)
{
    // at() throws std::out_of_range for a number outside 1 to PortCount; 0, for one, would wrap
    // round to a huge index.
    QRadioButton *option = m_options.at(portNumber - 1);
    option->setEnabled(available);
    option->setToolTip(toolTip);
}

void PortWindow::setPortsNote(const QString &note) { m_label->setToolTip(note); }

void PortWindow::clearSelection()
{
    // An exclusive group never lets its last checked button go.
    m_group->setExclusive(false);
    for (QRadioButton *option : m_options)
        option->setChecked(false);
    m_group->setExclusive(true);
    m_ok->setEnabled(false);
}

void PortWindow::setConnecting(const QString &toolTip)
{
    const bool connecting = !toolTip.isEmpty();
    m_connecting->setToolTip(toolTip);
    m_connecting->setVisible(connecting);
    // Disabling the frame blocks the ports inside it without changing what offerPort() set on
    // each, so enabling it again brings back just the available ones. "Annuler" is outside the
    // frame and stays usable.
    m_frame->setEnabled(!connecting);
    // checkedId() is -1 with no port chosen, so "Ok" comes back only if there is a choice to
    // confirm.
    m_ok->setEnabled(!connecting && m_group->checkedId() > 0);
    if (connecting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool PortWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Return presses the button that has the focus, as Space does; a push
    // button does so by itself only as a default button, and neither may be
    // one here.
    if (event->type() == QEvent::KeyPress && (watched == m_ok || watched == m_cancel)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click() does nothing on a disabled button, so Return cannot confirm before a port is
            // chosen.
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        const int n = m_group->id(qobject_cast<QAbstractButton *>(watched));
        // Filters also see events meant for disabled widgets, hence the check; it fails too while
        // setConnecting() has the frame disabled. Push buttons are not in the group and give -1.
        if (n > 0 && m_options[n - 1]->isEnabled()) {
            m_options[n - 1]->setChecked(true);
            m_ok->setEnabled(true);
            // The first click of the pair has usually reported the port already, so receivers must
            // accept portSelected twice for the same port.
            emit portSelected(n);
            emit confirmed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// close() called from code ends up here too: it emits cancelled and leaves the window up, so the
// receiver has to hide or delete it.
void PortWindow::closeEvent(QCloseEvent *event)
{
    // The close box means "Annuler": otherwise the program would run on with
    // no window left on the screen.
    event->ignore();
    emit cancelled();
}

} // namespace orvix9
