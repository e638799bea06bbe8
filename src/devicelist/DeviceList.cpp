/*
 * Owns the device entries in display order, each entry's row field kept equal to its position. Two
 * hashes, keyed by lower-case address and by MAC bytes, hold lists of pointers into those entries
 * for lookup. Adding, removing, readdressing and sorting update the hashes and row numbers inside
 * the model's begin/end or layout signals. Device replies arrive through UpdateDeviceItemInfo and
 * UpdateDeviceItemConfig, which refresh the texts, note the response and repaint the row. Each
 * PollStep call marks silent entries lost and names at most one entry to ask next.
 */
#include "devicelist/DeviceList.h"

#include "app/TickClock.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

constexpr uint32_t kLostAfterMs = 30000;        // silence after which a polled device counts as lost
constexpr uint32_t kStillPolledWithinMs = 20000;  // ...as long as it is still being polled
constexpr uint32_t kMinPollIntervalMs = 10000;    // no device is asked twice within this

// Parses the text into the six bytes used as hash keys; an unparsable text gives an empty key,
// which callers treat as not indexed. Two spellings that parse to the same bytes share a key.
QByteArray MACKey(const QString& macText)
{
    TMACAddress mac;
    if (!StrToMAC(macText.toStdString(), mac)) return {};
    return QByteArray(reinterpret_cast<const char*>(mac.data()), static_cast<int>(mac.size()));
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The octets of an address caption; an invalid text counts as 0.0.0.0.
uint32_t SortableIP(const QString& text)
{
    in_addr ip{};
    if (!StrToIP(text.toStdString(), ip)) return 0;
    return ntohl(ip.s_addr);
}

}  // namespace

TDeviceList::TDeviceList(QObject* parent) : QAbstractTableModel(parent) {}

TDeviceList::~TDeviceList() = default;

TDeviceListItem* TDeviceList::Item(int row) const
{
    // Out-of-range rows, including -1 from an invalid index, give nullptr.
    if (row < 0 || row >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(row)].get();
}

TDeviceListItem* TDeviceList::AddDeviceItem(const QString& ip, const QString& mac, const QString& type,
                                            const QString& desc, const QString& xver, const QString& xid)
{
    auto item = std::make_unique<TDeviceListItem>();
    item->ip = ip;
    item->mac = mac;
    item->type = type;
    item->desc = desc;
    item->xver = xver;
    item->xid = xid;
    item->row = Count();
    TDeviceListItem* raw = item.get();
    // The insertion is announced before the vector and indexes change and closed after both are
    // updated.
    beginInsertRows({}, Count(), Count());
    FItems.push_back(std::move(item));
    IndexIP(raw, true);
    IndexMAC(raw, true);
    endInsertRows();
    return raw;
}

TDeviceListItem* TDeviceList::FirstInOrder(const QList<TDeviceListItem*>& items)
{
    // Several entries may share an address or MAC; the highest one in the list wins, so rows 5 and
    // 2 give row 2.
    TDeviceListItem* first = nullptr;
    for (TDeviceListItem* item : items)
        if (!first || item->row < first->row) first = item;
    return first;
}

TDeviceListItem* TDeviceList::FindDeviceItemByIP(const QString& ip) const
{
    return FirstInOrder(FByIP.value(ip.toLower()));
}

TDeviceListItem* TDeviceList::FindDeviceItemByMAC(const QString& mac) const
{
    const QByteArray key = MACKey(mac);
    // An invalid MAC text never matches, since no such key is ever indexed.
    if (key.isEmpty()) return nullptr;
    return FirstInOrder(FByMAC.value(key));
}

void TDeviceList::IndexIP(TDeviceListItem* item, bool add)
{
    const QString key = item->ip.toLower();
    if (add) {
        FByIP[key].append(item);
    } else if (auto it = FByIP.find(key); it != FByIP.end()) {
        it->removeOne(item);
        if (it->isEmpty()) FByIP.erase(it);
    }
}

void TDeviceList::IndexMAC(TDeviceListItem* item, bool add)
{
    const QByteArray key = MACKey(item->mac);
    if (key.isEmpty()) return;
    if (add) {
        FByMAC[key].append(item);
    } else if (auto it = FByMAC.find(key); it != FByMAC.end()) {
        it->removeOne(item);
        if (it->isEmpty()) FByMAC.erase(it);
    }
}

TDeviceListItem* TDeviceList::FindDeviceItem(const QString& ip, const QString& mac) const
{
    TDeviceListItem* item = mac.isEmpty() ? FindDeviceItemByIP(ip) : FindDeviceItemByMAC(mac);
    // However it was found, the entry must still carry this address. A device matched by MAC that
    // now has another address yields nullptr.
    return item && item->ip.compare(ip, Qt::CaseInsensitive) == 0 ? item : nullptr;
}

void TDeviceList::SetItemIP(TDeviceListItem* item, const QString& ip)
{
    if (item->ip == ip) return;
    // The entry leaves the index under its old key before the address changes. Removing it
    // afterwards would look under the new key and leave a stale pointer behind.
    IndexIP(item, false);
    item->ip = ip;
    IndexIP(item, true);
    RowChanged(item);
}

void TDeviceList::SetItemDescription(TDeviceListItem* item, const QString& desc)
{
    item->desc = desc;
    RowChanged(item);
}

void TDeviceList::RemoveItem(TDeviceListItem* item)
{
    const int row = item->row;
    beginRemoveRows({}, row, row);
    // The indexes drop the entry before erase destroys it; then the rows after it are renumbered
    // to close the gap.
    IndexIP(item, false);
    IndexMAC(item, false);
    FItems.erase(FItems.begin() + row);
    Renumber(row);
    endRemoveRows();
}

void TDeviceList::ClearList()
{
    beginResetModel();
    FItems.clear();
    // The indexes hold pointers to the destroyed entries, so they are emptied with them.
    FByIP.clear();
    FByMAC.clear();
    endResetModel();
}

void TDeviceList::Renumber(int fromRow)
{
    for (int row = fromRow; row < Count(); ++row) FItems[static_cast<std::size_t>(row)]->row = row;
}

void TDeviceList::RowChanged(const TDeviceListItem* item)
{
    Q_EMIT dataChanged(index(item->row, 0), index(item->row, dlcCount - 1));
}

void TDeviceList::ClearDeviceItem(TDeviceListItem* item)
{
    if (!item) return;
    item->data.Clear();
    item->configAskedTicks.reset();
    item->stateImage = 0;
    RowChanged(item);
}

void TDeviceList::ClearAllItems()
{
    for (auto& item : FItems) {
        item->data.Clear();
        item->configAskedTicks.reset();
        item->stateImage = 0;
    }
    // One signal covers the whole table instead of one per row; an empty list emits nothing.
    if (Count() > 0) Q_EMIT dataChanged(index(0, 0), index(Count() - 1, dlcCount - 1));
}

void TDeviceList::SetConnected(TDeviceListItem* item, bool connected)
{
    // Emits no change signal; every caller repaints the row itself.
    item->data.connected = connected;
    item->stateImage = connected ? 1 : 0;
}

void TDeviceList::NoteResponse(TDeviceListItem* item)
{
    // Only a reply to our own poll makes an entry connected: searches clear
    // the poll time, so their replies alone do not count.
    if (item->data.last_refresh_ticks == 0) return;
    item->data.last_response_ticks = GetTickCount32();
    if (!item->data.connected) SetConnected(item, true);
}

void TDeviceList::UpdateDeviceItemInfo(TDeviceListItem* item, const TXPORT_FW_INFO& info)
{
    if (!item) return;
    item->data.info = info;
    const QString mac = Text(MACToStr(info.MAC));
    // The reported MAC may differ from the entry's text; in that case the MAC index moves the
    // entry to the new key.
    if (mac != item->mac) {
        IndexMAC(item, false);
        item->mac = mac;
        IndexMAC(item, true);
    }
    item->xver = Text(FWInfoVersion(info));
    item->xid = Text(FWInfoID(info));
    NoteResponse(item);
    RowChanged(item);
}

void TDeviceList::UpdateDeviceItemConfig(TDeviceListItem* item, TXPORTConfiguration config)
{
    if (!item) return;
    // Taken before the new configuration is stored, otherwise it would always be false.
    const bool firstLoad = !IsDeviceConfigLoaded(item);
    // The copy's description is forced to end with a zero byte, so reading it as a C string stops
    // inside the field.
    config.Channel2.description[sizeof config.Channel2.description - 1] = 0;
    item->data.config = config;
    item->type = Text(GetDeviceTypeName(config));
    item->desc = Text(ConfigDescription(config));
    NoteResponse(item);
    RowChanged(item);
    // Emitted last, so receivers see the row's texts and state already updated.
    Q_EMIT ItemConfigUpdated(item, firstLoad);
}

bool TDeviceList::IsDeviceConfigLoaded(const TDeviceListItem* item)
{
    return item && IsConfigLoaded(item->data.config);
}

bool TDeviceList::IsDeviceConnected(const TDeviceListItem* item)
{
    return item && item->data.connected;
}

void TDeviceList::SetSortOrder(int column, bool descending)
{
    FSortColumn = column;
    FSortDescending = descending;
}

void TDeviceList::ColumnClicked(int column)
{
    // A new column keeps the current direction; only a repeated click flips it.
    if (column == FSortColumn) FSortDescending = !FSortDescending;
    else FSortColumn = column;
    SortDeviceList();
}

int TDeviceList::DeviceListCompare(const TDeviceListItem& a, const TDeviceListItem& b) const
{
    int result = 0;
    switch (FSortColumn) {
    case dlcIP: {
        const uint32_t ia = SortableIP(a.ip), ib = SortableIP(b.ip);
        for (int shift = 24; shift >= 0 && result == 0; shift -= 8)
            result = int((ia >> shift) & 0xFF) - int((ib >> shift) & 0xFF);
        break;
    }
    case dlcMAC: {
        TMACAddress ma, mb;
        StrToMAC(a.mac.toStdString(), ma);
        StrToMAC(b.mac.toStdString(), mb);
        for (std::size_t i = 0; i < ma.size() && result == 0; ++i) result = int(ma[i]) - int(mb[i]);
        break;
    }
    case dlcType: result = QString::localeAwareCompare(a.type, b.type); break;
    case dlcDesc: result = QString::localeAwareCompare(a.desc, b.desc); break;
    case dlcXVer: result = QString::localeAwareCompare(a.xver, b.xver); break;
    case dlcXID: result = QString::localeAwareCompare(a.xid, b.xid); break;
    // Unknown columns compare equal, and the stable sort then keeps the current order.
    default: break;
    }
    return FSortDescending ? -result : result;
}

void TDeviceList::SortDeviceList()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> oldRows;
    for (const QModelIndex& i : before) oldRows.push_back(i.row());
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const auto& a, const auto& b) { return DeviceListCompare(*a, *b) < 0; });
    // Map persistent indexes (the selection of views) to the entries' new rows.
    std::vector<int> newRowOfOld(FItems.size());
    // Relies on each entry's old row, before Renumber overwrites it. An entry that was at row 3
    // and sorted to row 0 gives newRowOfOld[3] = 0.
    for (int row = 0; row < Count(); ++row) newRowOfOld[static_cast<std::size_t>(FItems[static_cast<std::size_t>(row)]->row)] = row;
    QModelIndexList after;
    for (const QModelIndex& i : before) after.append(index(newRowOfOld[static_cast<std::size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
    Renumber();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::optional<TDeviceList::TPollRequest> TDeviceList::PollStep(uint32_t now)
{
    for (auto& item : FItems) {
        TDeviceListItemData& d = item->data;
        // Unsigned differences stay correct across the tick counter's wrap. Example: at now =
        // 100000, with the last reply at 60000 (40000 ms silent) and the last poll at 95000, the
        // entry is marked lost; an entry no longer polled keeps its state.
        if (d.connected && now - d.last_response_ticks > kLostAfterMs && now - d.last_refresh_ticks < kStillPolledWithinMs) {
            SetConnected(item.get(), false);
            RowChanged(item.get());
        }
    }

    TDeviceListItem* chosen = nullptr;
    uint32_t oldest = 0;
    for (auto& item : FItems) {
        // A request to no address would go out as a broadcast and every
        // device would answer: an entry without an address is never polled.
        if (!IsValidIPStr(item->ip.toStdString())) continue;
        // A never-polled entry is taken at once, ahead of any older poll.
        if (item->data.last_refresh_ticks == 0) {
            chosen = item.get();
            break;
        }
        const uint32_t age = now - item->data.last_refresh_ticks;
        // Otherwise the entry polled longest ago wins; on a tie, the first in list order stays
        // chosen.
        if (!chosen || age > oldest) {
            chosen = item.get();
            oldest = age;
        }
    }
    if (!chosen) return std::nullopt;
    // The interval is checked only for the chosen, oldest entry. With ages 4000 and 12000 the
    // second is sent; if the oldest were 9000, nothing would be sent this step.
    if (chosen->data.last_refresh_ticks != 0 && now - chosen->data.last_refresh_ticks < kMinPollIntervalMs)
        return std::nullopt;
    chosen->data.last_refresh_ticks = now;
    // Connected entries get the configuration request, others the firmware-info request.
    return TPollRequest{chosen, chosen->data.connected ? xptConfigRequest : xptFWInfoRequest};
}

int TDeviceList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TDeviceList::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dlcCount; }

QVariant TDeviceList::data(const QModelIndex& index, int role) const
{
    const TDeviceListItem* item = Item(index.row());
    if (!item) return {};
    if (role == ConnectedRole) return item->data.connected;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    QString text;
    switch (index.column()) {
    case dlcIP: text = item->ip; break;
    case dlcMAC: text = item->mac; break;
    case dlcType: text = item->type; break;
    case dlcDesc: text = item->desc; break;
    case dlcXVer: text = item->xver; break;
    case dlcXID: text = item->xid; break;
    default: return {};
    }
    // A tooltip that looks like markup is shown as markup; what a device
    // reports (its type, its description) is always shown as text.
    if (role == Qt::ToolTipRole && !text.isEmpty())
        return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
    return text;
}

QVariant TDeviceList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kCaptions[dlcCount] = {"IP adresa", "MAC", "Typ", "Popis", "xVer", "xID"};
    if (section < 0 || section >= dlcCount) return {};
    return QString::fromUtf8(kCaptions[section]);
}
