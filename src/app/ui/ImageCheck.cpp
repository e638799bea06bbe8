/*
 * Reads every SVG and PNG picture in the program's resources, skipping Qt's own. It reports each
 * picture that fails with the reader's error and ends with a count of how many loaded.
 */
#include "app/ui/ImageCheck.h"

#include <QDirIterator>
#include <QImageReader>

int CheckShippedImages(QTextStream& out)
{
    int failures = 0;
    int checked = 0;
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.svg"), QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QStringLiteral(":/qt-project.org/"))) continue;  // Qt's own
        ++checked;
        QImageReader reader(path);
        if (reader.read().isNull()) {
            ++failures;
            out << path << ": " << reader.errorString() << '\n';
        }
    }
    out << checked - failures << '/' << checked << " pictures load\n";
    // An empty resource tree counts as a failure and returns 1; otherwise the number of pictures
    // that failed is returned.
    return checked == 0 ? 1 : failures;
}
