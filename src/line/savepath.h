#pragma once

#include <QString>

// Where the frame monitor may write a file the user chose.
namespace orvix9::savepath {

// Empty when the path is a regular file or nothing yet; otherwise why it is
// refused. Writing over a device, a named pipe or a socket would send the
// rows to whatever is behind it, or replace it with a file.
QString refusal(const QString &path);

} // namespace orvix9::savepath
