#pragma once

#include <QWidget>

#include <array>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orvix9 {

// The serial ports offered: COM 1 to COM 8, one option button each.
inline constexpr int PortCount = 8;

// "Sélection du port de communication": offers the ports that the probe could
// open and reports the user's choice. It never touches the port itself.
//
// A plain top-level widget rather than a dialog: neither button may react to
// Enter or Escape.
class PortWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PortWindow(QWidget *parent = nullptr);

    // Back to the state before the probe: every port and "Ok" disabled,
    // nothing selected.
    void resetPorts();
    // Port n (1 to PortCount) can be chosen, or not; the tooltip says which device it
    // stands for and, when it cannot, why.
    void offerPort(int portNumber, bool available, const QString &toolTip);
    // Said by the tooltip of "Sélectionner le port de communication :": what
    // the ports themselves cannot say, such as ports left without a number.
    void setPortsNote(const QString &note);
    // No port selected, "Ok" disabled.
    void clearSelection();
    // The port chosen is being reached (a device server): "Connexion en
    // cours…" shows, with `toolTip` saying which port, and no other choice
    // is taken meanwhile; "Annuler" still works. An empty text ends it.
    void setConnecting(const QString &toolTip);

signals:
    void portSelected(int portNumber);
    void confirmed();
    // "Annuler", or the window's close box.
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::array<QRadioButton *, PortCount> m_options{};
    QLabel *m_label = nullptr;
    QWidget *m_frame = nullptr;
    QLabel *m_connecting = nullptr;
    QButtonGroup *m_group = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace orvix9
