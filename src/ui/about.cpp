#include "ui/about.h"

#include "ui/guide.h"
#include "ui/version.h"

#include <QMessageBox>
#include <QUrl>
#include <QVersionNumber>

namespace orvix9 {

void showAbout(QWidget *parent)
{
    const QString name = QStringLiteral("APropos");
    if (auto *open = parent->findChild<QMessageBox *>(name, Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    // The Qt actually loaded, which may be newer than the one built against;
    // its source is where Qt publishes each release.
    const auto qt = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    QString text =
        QStringLiteral(
            "<p><b>Programme de test de l'ORVIX 9</b><br>Version %1</p>"
            "<p>Qt %2</p>"
            "<p>© 2026 les développeurs d'orvix9-panel. Tous droits réservés.</p>"
            "<p>Ce programme utilise les bibliothèques Qt, sous licence GNU LGPL version\u00A03\u202F; "
            "leur source est sur <a href=\"%3\">%3</a>.</p>")
            .arg(QString::fromLatin1(Version), qt.toString(),
                 QStringLiteral("https://download.qt.io/archive/qt/%1.%2/%3/submodules/")
                     .arg(qt.majorVersion())
                     .arg(qt.minorVersion())
                     .arg(qt.toString()));
    // Opened by the system's browser, as F1 opens it.
    if (const QString guide = guidePath(); !guide.isEmpty())
        text += QStringLiteral("<p><a href=\"%1\">Guide d'utilisation</a> (F1)</p>")
                    .arg(QUrl::fromLocalFile(guide).toString(QUrl::FullyEncoded));
    // Not modal: frames go on being handled and the panel stays usable.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("À propos"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(name);
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace orvix9
