// The list of known devices: one entry per device with its six column texts,
// its connected state and the last identification and configuration it sent.
// A table model, so views show it directly; entries are looked up by MAC and
// by address through indexes, so large lists stay fast.
#pragma once

#include "xport/XPortDef.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TDeviceListItemData {
public:
    TXPORT_FW_INFO info{};
    TXPORTConfiguration config{};
    uint32_t last_refresh_ticks = 0;   // last poll sent; 0 = never since the last clearing
    uint32_t last_response_ticks = 0;  // last reply after a poll
    bool connected = false;

    void Clear() { *this = TDeviceListItemData(); }
};

// One entry. Pointers stay valid until the entry is removed.
struct TDeviceListItem {
    QString ip;  // caption
    QString mac, type, desc, xver, xid;
    int stateImage = 0;  // 0 not connected, 1 connected
    TDeviceListItemData data;
    int row = 0;  // position in the list, kept current by TDeviceList
    // When the reply handler last asked this device for its record (see
    // TDiscovery: a device that never sends one must not be asked in a loop).
    std::optional<uint32_t> configAskedTicks;
};

enum TDeviceListColumn { dlcIP, dlcMAC, dlcType, dlcDesc, dlcXVer, dlcXID, dlcCount };

class TDeviceList : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data roles beyond the texts: whether the entry is connected (bool).
    static constexpr int ConnectedRole = Qt::UserRole + 1;

    explicit TDeviceList(QObject* parent = nullptr);
    ~TDeviceList() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    TDeviceListItem* Item(int row) const;

    TDeviceListItem* AddDeviceItem(const QString& ip, const QString& mac, const QString& type = {},
                                   const QString& desc = {}, const QString& xver = {}, const QString& xid = {});
    TDeviceListItem* FindDeviceItemByIP(const QString& ip) const;
    TDeviceListItem* FindDeviceItemByMAC(const QString& mac) const;
    // The entry of a device remembered before the event loop ran (a dialog,
    // a wait): by MAC (by address when none was known), and only while it
    // still has that address; none when it went or moved meanwhile.
    TDeviceListItem* FindDeviceItem(const QString& ip, const QString& mac) const;
    void SetItemIP(TDeviceListItem* item, const QString& ip);
    void SetItemDescription(TDeviceListItem* item, const QString& desc);
    void RemoveItem(TDeviceListItem* item);
    void ClearList();

    // Returns the entry to its never-polled, not connected state; its texts stay.
    void ClearDeviceItem(TDeviceListItem* item);
    void ClearAllItems();

    void UpdateDeviceItemInfo(TDeviceListItem* item, const TXPORT_FW_INFO& info);
    void UpdateDeviceItemConfig(TDeviceListItem* item, TXPORTConfiguration config);
    static bool IsDeviceConfigLoaded(const TDeviceListItem* item);
    static bool IsDeviceConnected(const TDeviceListItem* item);

    // Sorting happens only on request: entries added meanwhile stay at the end.
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    void SetSortOrder(int column, bool descending);
    void ColumnClicked(int column);  // same column toggles the direction
    void SortDeviceList();
    int DeviceListCompare(const TDeviceListItem& a, const TDeviceListItem& b) const;

    // One polling step at the given tick count: marks entries lost after 30 s
    // of silence and picks the entry to ask now, if any. The caller sends
    // F8 to a connected entry and F6 otherwise.
    struct TPollRequest {
        TDeviceListItem* item;
        uint8_t ptype;
    };
    std::optional<TPollRequest> PollStep(uint32_t now);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A configuration arrived for an entry; firstLoad when it had none before.
    void ItemConfigUpdated(TDeviceListItem* item, bool firstLoad);

private:
    void Renumber(int fromRow = 0);
    void RowChanged(const TDeviceListItem* item);
    void SetConnected(TDeviceListItem* item, bool connected);
    void NoteResponse(TDeviceListItem* item);
    void IndexMAC(TDeviceListItem* item, bool add);
    void IndexIP(TDeviceListItem* item, bool add);
    static TDeviceListItem* FirstInOrder(const QList<TDeviceListItem*>& items);

    std::vector<std::unique_ptr<TDeviceListItem>> FItems;
    QHash<QString, QList<TDeviceListItem*>> FByIP;       // lower-case caption
    QHash<QByteArray, QList<TDeviceListItem*>> FByMAC;   // six bytes; only valid MAC texts
    int FSortColumn = 0;
    bool FSortDescending = false;
};
