/*
 * Rebuilds a port combo box from the system's port list, or from the default names when none is
 * found, then reselects the earlier text when a matching item remains.
 */
#include "terminals/ui/ComPortList.h"

#include "terminals/SerEnum.h"

#include <QComboBox>

void FillComPortList(QComboBox* list, const TComPortPaths& paths)
{
    const QString typed = list->currentText();
    list->clear();
    QStringList names;
    std::vector<TComPortEntry> entries;
    EnumComPorts(names, paths, &entries);
    if (names.isEmpty()) {
        for (const QString& name : DefaultComPortNames()) {
            list->addItem(name);
            // A default name is read as three letters and a number: "COM7" gives 7, whose device
            // path becomes the tooltip.
            const int number = name.mid(3).toInt();
            list->setItemData(list->count() - 1, ComPortDevicePath(number, paths), Qt::ToolTipRole);
        }
    } else {
        for (const TComPortEntry& entry : entries) {
            list->addItem(entry.Name);
            list->setItemData(list->count() - 1, QStringLiteral("%1 \"%2\"").arg(entry.DevicePath, entry.Description),
                              Qt::ToolTipRole);
        }
    }
    list->setCurrentIndex(list->findText(typed, Qt::MatchFixedString));
}
