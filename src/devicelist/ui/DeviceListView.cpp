/*
 * Shows TDeviceList through an identity proxy that adds the state icon and grey text, so row
 * numbers in the view equal those of the list. Header clicks are passed to the list, which sorts
 * itself, and the header's indicator is then set from the list's sort state. Current-row changes
 * are re-emitted as FocusedItemChanged, and the Delete keys as removal signals.
 */
#include "devicelist/ui/DeviceListView.h"

#include "devicelist/DeviceList.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QIcon>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// Adds what only widgets know to the core model: the state dot and grey text.
class TDeviceListLook : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the IP column gets the green or grey icon, but every column of an unanswering row is
    // drawn grey; all other roles come from the list unchanged.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DecorationRole && index.column() == dlcIP) {
            // Function-local statics load each icon once, on first use.
            static const QIcon grey(QStringLiteral(":/state_grey.svg"));
            static const QIcon green(QStringLiteral(":/state_green.svg"));
            return index.data(TDeviceList::ConnectedRole).toBool() ? green : grey;
        }
        if (role == Qt::ForegroundRole && !index.data(TDeviceList::ConnectedRole).toBool())
            return QColor(0x80, 0x80, 0x80);
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

TDeviceListView::TDeviceListView(TDeviceList& list, QWidget* parent) : QTreeView(parent), FList(list)
{
    setObjectName(QStringLiteral("DeviceList"));
    setAccessibleName(QStringLiteral("Seznam zařízení"));
    auto* look = new TDeviceListLook(this);
    look->setSourceModel(&list);
    setModel(look);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setSortingEnabled(false);  // the list sorts itself, only when asked

    QHeaderView* head = header();
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(false);
    // The usual widths, widened where the font would cut an address or a MAC.
    const QFontMetrics metrics(font());
    const int widths[dlcCount] = {
        std::max(120, metrics.horizontalAdvance(QStringLiteral("255.255.255.255")) + 40),
        std::max(110, metrics.horizontalAdvance(QStringLiteral("00-00-00-00-00-00")) + 16), 80, 180, 40, 30};
    for (int c = 0; c < dlcCount; ++c) setColumnWidth(c, widths[c]);
    // The list changes its own sort state first, so the indicator read back reflects the click.
    connect(head, &QHeaderView::sectionClicked, this, [this](int column) {
        FList.ColumnClicked(column);
        UpdateSortIndicator();
    });
    UpdateSortIndicator();

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Q_EMIT FocusedItemChanged(FocusedItem()); });
}

void TDeviceListView::UpdateSortIndicator()
{
    header()->setSortIndicator(FList.SortColumn(), FList.SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QSize TDeviceListView::sizeHint() const
{
    QSize hint = QTreeView::sizeHint();
    // The width is the sum of the column widths plus both frame edges and one vertical scroll bar,
    // whether or not the bar is showing.
    hint.setWidth(header()->length() + 2 * frameWidth() +
                  style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()));
    return hint;
}

TDeviceListItem* TDeviceListView::FocusedItem() const
{
    const QModelIndex current = currentIndex();
    // This works only because the proxy keeps the list's row numbers.
    return current.isValid() ? FList.Item(current.row()) : nullptr;
}

void TDeviceListView::SelectIP(const QString& ip)
{
    // An address not in the list changes nothing.
    if (TDeviceListItem* item = FList.FindDeviceItemByIP(ip)) {
        const QModelIndex index = model()->index(item->row, 0);
        setCurrentIndex(index);
        scrollTo(index);
    }
}

void TDeviceListView::SelectFirstIfNone()
{
    if (!currentIndex().isValid() && FList.Count() > 0) setCurrentIndex(model()->index(0, 0));
}

void TDeviceListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Delete with any other modifier is swallowed without a signal and never reaches
        // QTreeView.
        if (event->modifiers() == Qt::ControlModifier) Q_EMIT ClearRequested();
        else if (event->modifiers() == Qt::NoModifier) Q_EMIT RemoveRequested();
        return;
    }
    QTreeView::keyPressEvent(event);
}
