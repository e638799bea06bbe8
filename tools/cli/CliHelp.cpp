/*
 * Holds the help texts of qra-cli in Czech as raw string literals: one overview with the command
 * list, the common options and the exit statuses, and one usage text per command, looked up by its
 * exact name. The exit statuses 0, 1 and 2 match those in CliCommands.h, with 130 and 143 added
 * for Ctrl-C and SIGTERM. The "schema": 1 the overview mentions is the value of kCliJsonSchema, so
 * raising that constant leaves the text stale.
 */
#include "CliHelp.h"

#include <QHash>

// Returns one fixed text; the raw literal keeps its line breaks, so each line as written is one
// line on the terminal, and the text ends with a newline before the closing delimiter.
QString CliOverview()
{
    // The last lines explain the system-chosen port that TCliSession sets with SetLocalPort(0),
    // which lets qra-cli run beside the window that holds port 30718.
    return QStringLiteral(R"(Použití: qra-cli PŘÍKAZ [VOLBY] ...

Zařízení v síti z příkazové řádky, stejně jako v okně QRA.

Příkazy:
  discover     vyhledá zařízení (všesměrově nebo v rozsahu adres)
  get          přečte nastavení zařízení
  set          změní pole nastavení zařízení
  assign-ip    přidělí zařízení IP adresu podle MAC
  netcfg       nastaví adresu, masku a bránu zařízení
  describe     změní popis zařízení
  test         časovaný test komunikace se zařízením
  ping         ping na adresu nebo jméno počítače
  list         načte nebo uloží soubor seznamu zařízení (.qra)
  update       aktualizuje firmware zařízení (CGI/CPK, WebM, FW)

Společné volby:
  --help       nápověda (qra-cli PŘÍKAZ --help: nápověda k příkazu)
  --version    verze programu

Návratový kód: 0 hotovo, 1 chyba zařízení nebo sítě (důvod na standardním
chybovém výstupu), 2 chybné použití (nic se neodeslalo), 130 přerušeno
klávesami Ctrl-C (143 signálem SIGTERM): program vypíše, co přerušil a v jakém
stavu zařízení zůstalo. Výstup JSON jde na standardní výstup, hlášení
a průběh na standardní chybový výstup. Každý objekt JSON nese verzi svého
schématu ("schema": 1); porty a čísla jsou čísla (man qra-cli).
Hledá se z portu, který zvolí systém, takže qra-cli běží i vedle okna QRA,
které drží port 30718.
)");
}

// Matches the command word case-sensitively: "update" has a text, while "Update" gets the empty
// string that CliHelp.h promises for an unknown command.
QString CliCommandHelp(const QString& command)
{
    // A function-local static, built once on the first call and shared by later calls. Several
    // texts mirror code elsewhere: the get field names are the keys RecordFields writes; the set
    // field names are SettableFieldNames; the parity and protocol words are kParities and
    // kProtocols; and discover's default wait of 1500 ms is TCliArgs::waitMs. Changing any of
    // those needs this text changed too.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("update"), QStringLiteral(R"(qra-cli update IP [--package SOUBOR] [--cgi] [--webm] [--fw] [--json] [--force]
qra-cli update --from-list SOUBOR.qra [--jobs N] [--cgi] [--webm] [--fw]

Zjistí typ zařízení, zvolí vestavěný balíček (nebo --package) a pošle, co je
zvoleno: --cgi obraz CGI/CPK (zařízení se pak restartuje), --webm správce
webu, --fw firmware modulu ZQ. Nesouhlasí-li typ zařízení s balíčkem, nebo
nemá-li zařízení typ, položí otázku jako okno a bez --force nic nepošle.
Co zvoleno bylo, ale odeslat nešlo (například --fw pro zařízení bez modulu
ZQ), je chyba (kód 1). S --from-list aktualizuje každé zařízení seznamu
jednou, --jobs najednou. Po každém zařízení vypíše jeho nové verze.
)")},
        {QStringLiteral("discover"), QStringLiteral(R"(qra-cli discover [--iface JMÉNO|ADRESA] [--range OD-DO] [--wait MS] [--json] [--full]

Vyhledá zařízení všesměrovým dotazem na všech rozhraních IPv4, která jsou
zapnutá (nebo jen na --iface), nebo dotazem na každou adresu rozsahu
(--range 192.168.1.1-192.168.1.254). Vypíše tabulku, nebo s --json jeden
objekt JSON na řádek: schema, ip, mac, type, description, xver, xid,
record_loaded; s --full navíc celé nastavení (record) jako u get --json.
--wait: jak dlouho po hledání čekat na chybějící záznamy (výchozí 1500 ms).
Kód 1, když systém část odpovědí zahodil, dotazy nešlo odeslat nebo
některým zařízením chybí záznam: seznam pak není úplný.
)")},
        {QStringLiteral("get"), QStringLiteral(R"(qra-cli get IP [--json]

Přečte nastavení zařízení a vypíše je jako pojmenovaná pole: ip, mask,
gateway, type, description, baud, parity, protocol, ch1.port,
ch1.remote_ip, ch1.remote_port, ch2.port. S --json jeden objekt: schema,
baud a porty jako čísla, kanály jako vnořené objekty ch1 {port, remote_ip,
remote_port} a ch2 {port}.
)")},
        {QStringLiteral("set"), QStringLiteral(R"(qra-cli set IP POLE=HODNOTA... [--no-wait]

Přečte nastavení zařízení, změní jen uvedená pole a zapíše je zpět, jako
tlačítko "Nastavit!" na stránkách nastavení. Pole:
  baud=300|600|1200|2400|4800|9600|19200|38400|57600|115200
  parity=none|odd|even      protocol=rs232|rs422|rs485
  ch1.port=N  ch1.remote_ip=A  ch1.remote_port=N  ch2.port=N
  description=TEXT (prázdný text popis smaže)
Neznámé pole nebo neplatná hodnota je chyba (kód 2) a nic se neodešle.
Pak počká na restart zařízení (asi 15 s), až zařízení na své adrese opět
odpoví, a přečte zapsaná pole zpět; další příkaz tak zařízení najde.
Kód 1, když se zařízení neozve nebo některé pole nemá zapsanou hodnotu
(zpráva pole jmenuje). S --no-wait skončí hned po zápisu.
)")},
        {QStringLiteral("assign-ip"), QStringLiteral(R"(qra-cli assign-ip MAC IP [--iface JMÉNO|ADRESA] [--force]

Přidělí zařízení s danou MAC adresou IP (jako "Přidělit IP adresu!").
Adresa mimo místní síť je odmítnuta, pokud není zadáno --force; adresa,
která už v síti odpovídá na ping, je odmítnuta vždy.
)")},
        {QStringLiteral("netcfg"), QStringLiteral(R"(qra-cli netcfg IP [--ip A] [--mask M] [--gateway G] [--iface JMÉNO|ADRESA] [--force]

Nastaví zařízení adresu, masku a bránu; co není zadáno, zůstane. Kontroly
jako v okně: adresa mimo místní síť jen s --force, obsazená adresa nikdy.
Po restartu zařízení ověří, že odpovídá na nové adrese.
)")},
        {QStringLiteral("describe"), QStringLiteral(R"(qra-cli describe IP TEXT [--no-wait]

Změní popis zařízení (prázdný TEXT popis smaže) a jako set počká na restart
a popis přečte zpět (s --no-wait skončí hned po zápisu).
)")},
        {QStringLiteral("test"), QStringLiteral(R"(qra-cli test IP

Časovaný test komunikace se zařízením; výsledek s nejdelší dobou odezvy
vypíše na standardní výstup, chybu na standardní chybový výstup (kód 1).
)")},
        {QStringLiteral("ping"), QStringLiteral(R"(qra-cli ping HOST

Ping na adresu nebo jméno počítače; kód 0, když odpověděl.
)")},
        {QStringLiteral("list"), QStringLiteral(R"(qra-cli list load SOUBOR
qra-cli list save SOUBOR < ŘÁDKY.json

load vypíše zařízení souboru seznamu (.qra) jako řádky JSON; save zapíše
soubor seznamu z řádků JSON na standardním vstupu (tak, jak je vypisuje
discover --json nebo list load), například:
  qra-cli discover --json | qra-cli list save hala.qra
)")},
    };
    // QHash::value returns a default-constructed, empty QString for a missing key, so an unknown
    // command yields empty text rather than an error.
    return texts.value(command);
}
