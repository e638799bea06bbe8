// qra-fwz: builds, lists, extracts and checks firmware packages, and reports
// the image and check values of Intel HEX firmware.
#include "FwzCommands.h"

#include "app/FileAccess.h"
#include "app/QraError.h"
#include "firmware/PackagePassword.h"

#include <QCoreApplication>

#include <iostream>

namespace {

// Printed for --help on standard output and after every usage error on standard error.
const char* const kUsage = R"(Použití: qra-fwz [--password-file SOUBOR | --password HESLO] PŘÍKAZ ...

Příkazy:
  create VÝSTUP.fwz --info INFO.ini SOUBOR...
        Vytvoří balíček: popis z INFO.ini jako položku "Info" a dané soubory
        (pod jejich názvy bez složky), komprimované metodou Deflate.
        Původní VÝSTUP.fwz se nahradí až po úplném zápisu nového.
  list BALÍČEK.fwz
        Vypíše popis a platformu balíčku a pro každou položku: název,
        FileType, seznam platforem, FileVersion a velikost v bajtech.
  extract BALÍČEK.fwz POLOŽKA [-o SOUBOR]
        Uloží položku do souboru téhož názvu v aktuální složce, nebo do
        SOUBORU (-o - zapíše na standardní výstup).
  verify BALÍČEK.fwz
        Zkontroluje hlavičku, kontrolní součet, adresář ZIP a rozbalení
        všech položek. Návratový kód 0 = v pořádku, 1 = chyba (se zprávou).
  hex-info SOUBOR.hex
        Vypíše StartAddr, EndAddr, Size, CRC16 a CRC32 obrazu Intel HEX.

Volby:
  --password-file SOUBOR
                     heslo balíčku z prvního řádku souboru
  --password HESLO   heslo balíčku na příkazové řádce (vidí je každý
                     uživatel počítače ve výpisu procesů)
  --help             tato nápověda
  --version          verze programu

Bez těchto voleb platí heslo z proměnné prostředí QRA_FWZ_PASSWORD, a není-li
nastavena, výchozí heslo programu.

Chyby se vypisují na standardní chybový výstup s nenulovým kódem.
)";

// Exit status 2 marks a command-line mistake, apart from 1 for a failed command and 0 for success.
int Usage(const std::string& problem)
{
    if (!problem.empty()) std::cerr << "qra-fwz: " << problem << "\n\n";
    std::cerr << kUsage;
    return 2;
}

// The first line of the file, without its line break.
QString PasswordFromFile(const QString& path)
{
    // An empty file, or one starting with a line break, gives an empty password; "abc\r\nrest"
    // gives "abc".
    const QByteArray bytes = ReadWholeFile(path);
    qsizetype end = bytes.indexOf('\n');
    if (end < 0) end = bytes.size();
    if (end > 0 && bytes[end - 1] == '\r') --end;
    return QString::fromUtf8(bytes.left(end));
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);  // for resource and file name handling
    // Skips the program name so only user arguments are scanned.
    QStringList args = app.arguments().mid(1);
    TFwzOptions options;
    // The environment keeps the password out of the process list; an
    // option given overrides it.
    const QByteArray fromEnvironment = qgetenv("QRA_FWZ_PASSWORD");
    // A variable that is set but empty still overrides the built-in default and yields an empty
    // password.
    options.Password = qEnvironmentVariableIsSet("QRA_FWZ_PASSWORD") ? QString::fromUtf8(fromEnvironment)
                                                                    : QString::fromLatin1(kDefaultPackagePassword);

    QStringList positional;
    // Options are taken in a single pass wherever they stand, so they may come before or after the
    // command, and a later password option replaces an earlier one.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Help and version exit at once, but only when reached: a value option earlier in the list
        // that fails has already returned.
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (a == QStringLiteral("--version")) {
            std::cout << "qra-fwz " << QRA_VERSION << '\n';
            return 0;
        }
        if (a == QStringLiteral("--password") || a == QStringLiteral("--password-file") || a == QStringLiteral("-o")
            || a == QStringLiteral("--info")) {
            // A value option given last, with nothing after it, is a usage error.
            if (i + 1 >= args.size()) return Usage("volbě chybí hodnota");
            const QString value = args[++i];
            if (a == QStringLiteral("--password")) options.Password = value;
            else if (a == QStringLiteral("--password-file")) {
                try {
                    // An unreadable password file counts as a usage error (status 2), not a
                    // command failure.
                    options.Password = PasswordFromFile(value);
                } catch (const std::exception& e) {
                    return Usage(e.what());
                }
            }
            else if (a == QStringLiteral("-o")) {
                options.Output = value;
                options.HasOutput = true;
            } else
                positional << QStringLiteral("--info") << value;
            continue;
        }
        positional << a;
    }
    if (positional.isEmpty()) return Usage("chybí příkaz");

    // The command is the first positional argument; the rest are its operands.
    const QString command = positional.takeFirst();
    try {
        if (command == QStringLiteral("create")) {
            const qsizetype infoAt = positional.indexOf(QStringLiteral("--info"));
            if (infoAt < 0) return Usage("create: chybí --info INFO.ini");
            // The pair is always pushed together, so the value after "--info" always exists.
            const QString info = positional[infoAt + 1];
            positional.remove(infoAt, 2);
            if (positional.isEmpty()) return Usage("create: chybí název výstupního balíčku");
            // The output package is the first remaining operand; all others are files to add, and
            // none at all gives a package holding only Info.
            const QString out = positional.takeFirst();
            return CreatePackage(out, info, positional, options, std::cout);
        }
        // Each remaining command demands an exact operand count, otherwise control falls through
        // to the usage message.
        if (command == QStringLiteral("list") && positional.size() == 1)
            return ListPackage(positional[0], options, std::cout);
        if (command == QStringLiteral("extract") && positional.size() == 2)
            return ExtractEntry(positional[0], positional[1], options, std::cout);
        if (command == QStringLiteral("verify") && positional.size() == 1)
            return VerifyPackage(positional[0], options, std::cout);
        if (command == QStringLiteral("hex-info") && positional.size() == 1)
            return HexInfo(positional[0], std::cout);
        return Usage("neznámý příkaz nebo chybný počet argumentů");
    } catch (const std::exception& e) {
        std::cerr << "qra-fwz: " << e.what() << '\n';
        return 1;
    }
}
