// The device list as the user sees it: a report view of the list model with
// a state dot per row, grey text for devices that do not answer, sorting by
// column click, and the Delete keys.
#pragma once

#include <QTreeView>

class TDeviceList;
struct TDeviceListItem;

class TDeviceListView : public QTreeView {
    Q_OBJECT
public:
    explicit TDeviceListView(TDeviceList& list, QWidget* parent = nullptr);

    // As wide as all six columns, with room for the scroll bar a long list brings.
    QSize sizeHint() const override;

    TDeviceListItem* FocusedItem() const;
    // Selects and focuses the first entry with this address (case ignored).
    void SelectIP(const QString& ip);
    void SelectFirstIfNone();

Q_SIGNALS:
    void FocusedItemChanged(TDeviceListItem* item);
    void RemoveRequested();  // Delete
    void ClearRequested();   // Ctrl+Delete

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateSortIndicator();

    TDeviceList& FList;
};
