/*
 * Decides whether a chosen path may be written to, returning an empty string for yes or the French
 * text to show for no.
 */
#include "line/savepath.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace orvix9::savepath {

QString refusal(const QString &path)
{
    // Following links: what counts is what would be written.
    const QFileInfo info(path);
    // A link whose target is missing counts as not existing, so it is accepted like a new file.
    if (!info.exists() || info.isFile())
        return {};
    if (info.isDir())
        return QCoreApplication::translate("orvix9::savepath", "«\u00A0%1\u00A0» est un dossier.").arg(path);
    return QCoreApplication::translate("orvix9::savepath",
                                       "«\u00A0%1\u00A0» n'est pas un fichier ordinaire (un périphérique, "
                                       "un tube nommé ou une socket)\u00A0: rien n'y a été écrit.")
        .arg(path);
}

} // namespace orvix9::savepath
