#pragma once

#include <QString>

class QWidget;

// Runs the window's print command with the preview replaced by its PDF export to path; the
// export writes the whole file or leaves none. Returns why the listing was not written (the
// command's own failure has gone to the exception display); empty when it was.
QString PrintListingTo(QWidget *window, const QString &path);
