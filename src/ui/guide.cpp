/*
 * Looks for the user's guide around the executable and hands it to the desktop's browser. The
 * search runs afresh at each opening, and either failure, no guide or no browser, ends in a
 * warning.
 */
#include "ui/guide.h"

#include "ui/messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace orvix9 {

QString guidePath()
{
    const QDir here(QCoreApplication::applicationDirPath());
    // The first match wins: for a program in /opt/p/bin, /opt/p/share/doc/orvix9-panel/guide comes
    // before /opt/p/bin/guide.
    for (const QString &place : {QStringLiteral("../share/doc/orvix9-panel/guide"),
                                 QStringLiteral("share/doc/orvix9-panel/guide"),
                                 QStringLiteral("../guide"), QStringLiteral("guide")}) {
        const QFileInfo index(here.filePath(place + QStringLiteral("/index.html")));
        // Canonical, so the "../" is gone from the path a warning may show; it cannot be empty for
        // a file that exists, and empty means not found to openGuide.
        if (index.isFile())
            return index.canonicalFilePath();
    }
    return {};
}

void openGuide(QWidget *parent)
{
    const QString path = guidePath();
    if (path.isEmpty()) {
        showWarning(parent,
                    QStringLiteral("Le guide d'utilisation est introuvable\u00A0: il devrait être "
                                   "dans share/doc/orvix9-panel/guide à côté du dossier du "
                                   "programme (%1).")
                        .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())),
                    {});
        return;
    }
    // fromLocalFile keeps a "#" or "%" in a folder's name part of the path.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showWarning(parent,
                    QStringLiteral("Aucun navigateur n'a pu ouvrir le guide d'utilisation\u00A0; "
                                   "il est ici\u00A0: %1")
                        .arg(QDir::toNativeSeparators(path)),
                    {});
}

} // namespace orvix9
